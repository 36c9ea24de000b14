// The walk through a pending question request, one question at a time, as
// pure steps: the card keeps the state and sends the reply a step returns.
import type { QuestionItem } from '../timeline/chat-message-list-props';
import { isRecord, textOf } from '../../workspace/events/stream-event';

export interface QuestionWalk {
  index: number;
  /** Chosen option labels per question, in the order chosen. */
  answers: string[][];
  freeText: string;
  focused: number | null;
}

export interface WalkStep {
  next: QuestionWalk;
  /** The answers to send, one list per question; null while the walk goes on. */
  reply: string[][] | null;
}

/** The request's questions; anything that is not a question record is left out. */
export function questionsOf(request: Readonly<Record<string, unknown>> | null | undefined): QuestionItem[] {
  const raw: unknown[] = Array.isArray(request?.questions) ? request.questions : [];
  return raw.filter(isRecord).map((item) => ({
    header: textOf(item.header),
    question: textOf(item.question),
    options: (Array.isArray(item.options) ? item.options : [])
      .filter(isRecord)
      .map((option) => ({ label: textOf(option.label), description: textOf(option.description) }))
      .filter((option) => option.label !== ''),
    multiple: item.multiple === true,
    custom: item.custom !== false,
  }));
}

export const startWalk = (count: number): QuestionWalk => ({ index: 0, answers: Array.from({ length: count }, () => []), freeText: '', focused: null });

export const allowsFreeText = (question: QuestionItem | undefined) => question?.custom !== false;

/** The submit button shows for several choices or a free-text answer; a lone choice moves on by itself. */
export const hasSubmitButton = (question: QuestionItem | undefined) => Boolean(question?.multiple) || allowsFreeText(question);

function advance(walk: QuestionWalk, answers: string[][], count: number): WalkStep {
  if (walk.index >= count - 1) return { next: { ...walk, answers }, reply: answers };
  return { next: { index: walk.index + 1, answers, freeText: '', focused: null }, reply: null };
}

export function chooseOption(walk: QuestionWalk, questions: readonly QuestionItem[], label: string): WalkStep {
  const question = questions[walk.index];
  const current = walk.answers[walk.index] ?? [];
  const chosen = question?.multiple ? (current.includes(label) ? current.filter((l) => l !== label) : [...current, label]) : [label];
  const answers = walk.answers.map((list, i) => (i === walk.index ? chosen : list));
  if (!question?.multiple && !allowsFreeText(question)) return advance(walk, answers, questions.length);
  return { next: { ...walk, answers }, reply: null };
}

export function canSubmit(walk: QuestionWalk, questions: readonly QuestionItem[]): boolean {
  const question = questions[walk.index];
  if (!question) return false;
  return (walk.answers[walk.index]?.length ?? 0) > 0 || (allowsFreeText(question) && walk.freeText.trim() !== '');
}

export function submitCurrent(walk: QuestionWalk, questions: readonly QuestionItem[]): WalkStep {
  const free = allowsFreeText(questions[walk.index]) ? walk.freeText.trim() : '';
  const answers = walk.answers.map((list, i) => (i === walk.index && free ? [...list, free] : list));
  return advance(walk, answers, questions.length);
}
