// Which picker the text before the caret asks for. Slash commands are only
// recognised at the start of the message; a mention needs its "@" at the start
// or after whitespace.

export type PickerKind = 'slash' | 'mention';

export interface PickerTrigger {
  kind: PickerKind;
  query: string;
  /** Index of the "/" or "@". */
  start: number;
  /** The caret. */
  end: number;
}

const MENTION_AT_END = /(^|\s)@([^\s@]*)$/;

export function detectPickerTrigger(text: string, caret: number): PickerTrigger | null {
  const end = Math.max(0, Math.min(caret, text.length));
  const before = text.slice(0, end);
  const stripped = before.trimStart();
  const lead = before.length - stripped.length;
  if (stripped.startsWith('/') && !/\s/.test(stripped.slice(1))) {
    return { kind: 'slash', query: stripped.slice(1), start: lead, end };
  }
  const mention = MENTION_AT_END.exec(before);
  if (mention) {
    const query = mention[2];
    return { kind: 'mention', query, start: end - query.length - 1, end };
  }
  return null;
}

export function sameTrigger(a: PickerTrigger | null, b: PickerTrigger | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.kind === b.kind && a.query === b.query && a.start === b.start && a.end === b.end;
}
