// The pending question request inside the timeline, walked one question at
// a time. The list keys it by request id, so every request starts afresh.
import { ChevronRight, CircleHelp, X } from 'lucide-react';
import { useMemo, useState } from 'react';

import { Button } from '@/ui/button';
import type { PendingRequest } from '@/workspace/events/record-folds';
import { InlineCardFooter } from './inline-card-footer';
import { QuestionFreeText } from './question-free-text';
import { QuestionOptions } from './question-options';
import { allowsFreeText, canSubmit, chooseOption, hasSubmitButton, questionsOf, startWalk, submitCurrent, type WalkStep } from './question-walk';
import { useArming } from './use-arming';

export interface SessionQuestionCardProps {
  busy: boolean;
  question: PendingRequest;
  onReply(answers: string[][]): void;
  onReject(): void;
}

export function SessionQuestionCard({ busy, question, onReply, onReject }: SessionQuestionCardProps) {
  const questions = useMemo(() => questionsOf(question), [question]);
  const [walk, setWalk] = useState(() => startWalk(questions.length));
  const armed = useArming(`${question.id}:${walk.index}`);
  const current = questions[walk.index];
  const disabled = busy || !armed;
  const last = walk.index >= questions.length - 1;
  const titleId = `session-question-title-${question.id}`;

  const apply = ({ next, reply }: WalkStep) => {
    setWalk(next);
    if (reply) onReply(reply);
  };
  const submit = () => {
    if (!disabled && canSubmit(walk, questions)) apply(submitCurrent(walk, questions));
  };

  return (
    <section aria-live="polite" aria-labelledby={titleId} data-testid="session-question-card" className="session-inline-card session-inline-card--question flex flex-col gap-3 rounded-xl border border-border bg-background p-4 shadow-sm">
      <header className="flex items-start gap-3">
        <CircleHelp className="mt-0.5 size-5 text-sky-600" aria-hidden />
        <div className="min-w-0 flex-1">
          <p className="text-xs text-muted-foreground">
            等待回答 <span>{`${walk.index + 1} / ${questions.length}`}</span>
          </p>
          <h3 id={titleId} className="text-sm font-semibold">
            {current?.header?.trim() || '问题'}
          </h3>
          {current?.question ? <p className="text-sm text-muted-foreground">{current.question}</p> : null}
        </div>
        <Button variant="ghost" size="icon-sm" aria-label="关闭待回答问题" disabled={disabled} onClick={onReject}>
          <X className="size-4" aria-hidden />
        </Button>
      </header>
      {current?.options?.length ? (
        <QuestionOptions
          options={current.options}
          chosen={walk.answers[walk.index] ?? []}
          focused={walk.focused}
          disabled={disabled}
          onChoose={(label) => apply(chooseOption(walk, questions, label))}
          onFocus={(focused) => setWalk((w) => ({ ...w, focused }))}
        />
      ) : null}
      {allowsFreeText(current) ? <QuestionFreeText value={walk.freeText} disabled={busy} onChange={(freeText) => setWalk((w) => ({ ...w, freeText }))} onEnter={submit} /> : null}
      <InlineCardFooter hint={armed ? '请选择一个操作继续。' : '稍等片刻后可操作。'}>
        <Button variant="outline" size="sm" disabled={disabled} onClick={onReject}>
          跳过
        </Button>
        {hasSubmitButton(current) ? (
          <Button size="sm" disabled={disabled || !canSubmit(walk, questions)} onClick={submit}>
            {last ? '提交' : '下一步'}
            {last ? null : <ChevronRight className="size-4" aria-hidden />}
          </Button>
        ) : null}
      </InlineCardFooter>
    </section>
  );
}
