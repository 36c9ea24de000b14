// The questions of a question tool call with the answers recorded for them.
import type { StreamPart } from '@/workspace/events/message-folds';
import { trimmedText } from '@/workspace/events/stream-event';
import { recordOf } from '@/messages/timeline/text-utils';

export interface QuestionSummaryEntry {
  header: string;
  question: string;
  /** Joined answers; "未作答" for an empty list; null when none was recorded. */
  answer: string | null;
}

export function questionSummaryEntries(part: StreamPart): QuestionSummaryEntry[] {
  const state = recordOf(part.state);
  const input = recordOf(state.input);
  const metadata = recordOf(state.metadata);
  const answers = Array.isArray(metadata.answers) ? metadata.answers : [];
  const questions = Array.isArray(input.questions) ? input.questions : [];
  const entries: QuestionSummaryEntry[] = [];
  questions.forEach((item, index) => {
    const record = recordOf(item);
    const question = trimmedText(record.question);
    if (!question) return;
    const recorded = answers[index];
    const list = Array.isArray(recorded) ? recorded.map(trimmedText).filter(Boolean) : null;
    entries.push({ header: trimmedText(record.header) || '问题', question, answer: list ? list.join(', ') || '未作答' : null });
  });
  if (entries.length) return entries;
  return [{ header: trimmedText(state.title) || '等待回答', question: '需要用户补充信息后继续。', answer: null }];
}
