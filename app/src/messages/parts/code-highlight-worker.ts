// The code highlighter's worker: Shiki through streamdown's code plugin (its
// grammars load here on first use). It answers each request once with the
// tokens and colours; the page keeps the results.
import { createCodePlugin, type HighlightOptions, type HighlightResult } from '@streamdown/code';
import { bundledLanguagesInfo } from 'shiki';

import type { HighlightReply, HighlightRequest } from './code-highlight-client';

const scope = self as unknown as { postMessage(message: HighlightReply): void; onmessage: ((event: MessageEvent<HighlightRequest>) => void) | null };
const plugin = createCodePlugin();

// Only what the page draws: the grammar's state is not data a message can carry.
const plain = ({ tokens, fg, bg, themeName, rootStyle }: HighlightResult) => ({ tokens, fg, bg, themeName, rootStyle });

scope.postMessage({ type: 'languages', languages: bundledLanguagesInfo.flatMap((info) => [info.id, ...(info.aliases ?? [])]) });
scope.onmessage = ({ data: { id, options } }) => {
  const answer = (result: HighlightResult) => scope.postMessage({ type: 'result', id, result: plain(result) });
  const ready = plugin.highlight(options as HighlightOptions, answer);
  if (ready) answer(ready);
};
