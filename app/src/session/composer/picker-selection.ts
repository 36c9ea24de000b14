// What picking an item does to the text: a command becomes the command token,
// an agent or file becomes a mention token, anything else is typed in.
import { isSlashItem, type PickerItem } from './picker-items';
import type { PickerTrigger } from './picker-trigger';

export interface PickerSelection {
  commandToken: PickerItem | null;
  mentionToken: PickerItem | null;
  cursor: number;
  text: string;
}

export function applyPickerSelection(text: string, trigger: PickerTrigger, item: PickerItem): PickerSelection {
  const before = text.slice(0, trigger.start);
  const after = text.slice(trigger.end);
  if (trigger.kind === 'slash' && isSlashItem(item)) {
    // Drop the rest of the typed command word too: "/rev|iew fix" -> "fix".
    const rest = after.replace(/^\S*/, '').trimStart();
    return { commandToken: item, mentionToken: null, cursor: rest.length, text: rest };
  }
  if (trigger.kind === 'mention' && (item.kind === 'agent' || item.kind === 'file')) {
    return { commandToken: null, mentionToken: item, cursor: before.length, text: before + after };
  }
  const inserted = `${item.value} `;
  return { commandToken: null, mentionToken: null, cursor: before.length + inserted.length, text: before + inserted + after };
}

/** The mention tokens with the item added, unless one with its selection value is there. */
export function addMentionToken(tokens: readonly PickerItem[], item: PickerItem): PickerItem[] {
  return tokens.some((token) => token.selectionValue === item.selectionValue) ? [...tokens] : [...tokens, item];
}
