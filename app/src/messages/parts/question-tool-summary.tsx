import { CheckCircle2, CircleHelp } from 'lucide-react';
import { memo } from 'react';

import type { StreamPart } from '@/workspace/events/message-folds';
import { questionSummaryEntries } from './question-summary';

/** A question tool call as the questions asked and the answers given. */
export const QuestionToolSummary = memo(function QuestionToolSummary({ part }: { part: StreamPart }) {
  const entries = questionSummaryEntries(part);
  const answered = entries.some((entry) => entry.answer !== null);
  const Icon = answered ? CheckCircle2 : CircleHelp;
  return (
    <div data-testid="message-question-tool-summary" data-answered={answered} className="my-1 flex flex-col gap-2 rounded-md border border-border px-3 py-2 text-sm">
      <div className="flex items-center gap-1.5 text-xs text-muted-foreground">
        <Icon className="size-3.5" aria-hidden />
        <span>{answered ? '已回答' : '等待回答'}</span>
        {entries.length > 1 ? <span>{`${entries.length} 个问题`}</span> : null}
      </div>
      {entries.map((entry, index) => (
        <div key={index} className="flex flex-col gap-0.5">
          <span className="font-semibold">{entry.header}</span>
          <span className="text-muted-foreground">{entry.question}</span>
          {entry.answer !== null ? <span className="mt-1 rounded bg-muted px-2 py-1">{entry.answer}</span> : null}
        </div>
      ))}
    </div>
  );
});
