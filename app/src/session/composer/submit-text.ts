import type { PickerItem } from './picker-items';

/**
 * The text sent for the composer's content. `text` has its paste labels
 * expanded already. Tokens go first: "/review @src/app.ts fix this".
 */
export function composeSubmitText(text: string, commandToken: PickerItem | null, mentionTokens: readonly PickerItem[]): string {
  if (!commandToken && mentionTokens.length === 0) return text;
  const mentions = mentionTokens.map((token) => `@${token.value}`).join(' ');
  return [commandToken?.value ?? '', mentions, text.trimStart()].filter((piece) => piece !== '').join(' ');
}
