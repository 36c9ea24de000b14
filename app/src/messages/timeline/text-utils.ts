// Small text shaping used by the step titles and details.
import { isRecord, type Props } from '../../workspace/events/stream-event';

export const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** Longer than max: the first max-3 characters followed by "...". */
export function cut(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max - 3)}...` : text;
}

export const recordOf = (value: unknown): Props => (isRecord(value) ? value : {});

/** The first of the keys whose value is a non-blank string, whitespace collapsed; "" when none. */
export function firstValue(source: Props, ...keys: string[]): string {
  for (const key of keys) {
    const value = source[key];
    if (typeof value === 'string' && value.trim()) return collapse(value);
  }
  return '';
}

/** A file name for a title: quotes and brackets peeled off, then its last path segment. */
export function fileLabel(value: string): string {
  const bare = value
    .trim()
    .replace(/^["'`([{<]+/, '')
    .replace(/["'`)\]}>,.;:]+$/, '');
  if (!/[\\/]/.test(bare)) return bare;
  const segments = bare.split(/[\\/]/).filter(Boolean);
  return segments[segments.length - 1] ?? bare;
}

/** "run_shell-cmd" -> "run shell cmd". */
export const spacedName = (name: string) => collapse(name.replace(/[_-]+/g, ' '));

/** "code-reviewer" -> "Code Reviewer". */
export const titleCase = (name: string) =>
  spacedName(name)
    .split(' ')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
