// Long pastes folded into "[pasted text N]" labels. The label stays in the
// text; the record keeps what it stands for until it is expanded or removed.
// Labels are replaced by position, never through String.replace, so a paste
// holding "$&" or another label comes back verbatim.
import type { CollapsedPaste } from '@/clients/drafts/drafts';

export type { CollapsedPaste };

/** More lines than this are folded. */
export const LONG_PASTE_LINES = 10;

const LABEL_NUMBER = /\[pasted text (\d+)\]/gi;

export const normalizeLineBreaks = (text: string) => text.replace(/\r\n?/g, '\n');

/** Lines of a text; a single trailing line break does not start another line. */
export function countLines(text: string): number {
  const normalized = normalizeLineBreaks(text);
  const body = normalized.endsWith('\n') ? normalized.slice(0, -1) : normalized;
  return body.split('\n').length;
}

export function isLongPaste(text: string): boolean {
  return text.trim() !== '' && countLines(text) > LONG_PASTE_LINES;
}

export const pasteLabel = (n: number) => `[pasted text ${n}]`;

function createPasteId(): string {
  let random = '';
  for (let i = 0; i < 6; i += 1) random += Math.floor(Math.random() * 36).toString(36);
  return `paste-${Date.now().toString(36)}-${random}`;
}

function highestLabelNumber(text: string, existing: readonly CollapsedPaste[]): number {
  let highest = 0;
  for (const source of [text, ...existing.map((paste) => paste.label)]) {
    for (const match of source.matchAll(LABEL_NUMBER)) highest = Math.max(highest, Number(match[1]));
  }
  return highest;
}

export interface CollapseInput {
  text: string;
  selectionStart: number;
  selectionEnd: number;
  pastedText: string;
  existing: readonly CollapsedPaste[];
}

export function collapsePastedText({ text, selectionStart, selectionEnd, pastedText, existing }: CollapseInput) {
  const clamp = (n: number) => Math.max(0, Math.min(Number.isFinite(n) ? n : text.length, text.length));
  const start = clamp(Math.min(selectionStart, selectionEnd));
  const end = clamp(Math.max(selectionStart, selectionEnd));
  const normalized = normalizeLineBreaks(pastedText);
  const label = pasteLabel(highestLabelNumber(text, existing) + 1);
  const paste: CollapsedPaste = { id: createPasteId(), label, text: normalized, lines: countLines(normalized) };
  return { nextText: text.slice(0, start) + label + text.slice(end), nextCursor: start + label.length, paste };
}

/** The text with each label's first occurrence replaced by its paste. */
export function expandPastedChips(text: string, pastes: readonly CollapsedPaste[]): string {
  const spots = pastes
    .map((paste) => ({ paste, at: text.indexOf(paste.label) }))
    .filter((spot) => spot.at >= 0)
    .sort((a, b) => a.at - b.at);
  let out = '';
  let from = 0;
  for (const { paste, at } of spots) {
    if (at < from) continue;
    out += text.slice(from, at) + paste.text;
    from = at + paste.label.length;
  }
  return out + text.slice(from);
}

export interface ChipEdit {
  nextText: string;
  /** Where the caret goes; null when nothing changed. */
  nextCursor: number | null;
  changed: boolean;
}

function replaceLabel(text: string, paste: CollapsedPaste, replacement: string): ChipEdit {
  const at = text.indexOf(paste.label);
  if (at < 0) return { nextText: text, nextCursor: null, changed: false };
  return { nextText: text.slice(0, at) + replacement + text.slice(at + paste.label.length), nextCursor: at + replacement.length, changed: true };
}

export const expandPastedChip = (text: string, paste: CollapsedPaste) => replaceLabel(text, paste, paste.text);
export const removePastedChip = (text: string, paste: CollapsedPaste) => replaceLabel(text, paste, '');

/** The pastes whose label still occurs; the same array when none was dropped. */
export function pruneCollapsedPastes<T extends CollapsedPaste>(text: string, pastes: readonly T[]): readonly T[] {
  const kept = pastes.filter((paste) => text.includes(paste.label));
  return kept.length === pastes.length ? pastes : kept;
}

/** The pastes without the one given (by id). */
export const withoutPaste = (pastes: readonly CollapsedPaste[], paste: CollapsedPaste) => pastes.filter((p) => p.id !== paste.id);
