import { cjk } from '@streamdown/cjk';
import { useEffect, useState } from 'react';
import type { PluginConfig } from 'streamdown';

import { loadCodePlugin, loadMathPlugin, loadMermaidPlugin, mayHoldMath, mayHoldMermaid } from './markdown-plugins';

/**
 * The plugins a text needs, filled in as their chunks arrive; plain markdown
 * renders meanwhile. The CJK rules (emphasis and links next to Chinese
 * punctuation) are small and always on.
 */
export function useMarkdownPlugins(text: string): PluginConfig {
  const [plugins, setPlugins] = useState<PluginConfig>(() => ({ cjk }));
  const wantsMath = mayHoldMath(text);
  const wantsMermaid = mayHoldMermaid(text);

  useEffect(() => {
    let live = true;
    const add = (entry: PluginConfig) => live && setPlugins((current) => ({ ...current, ...entry }));
    const failed = () => {}; // Without a plugin the text still renders as plain markdown.
    if (!plugins.code) loadCodePlugin().then((code) => add({ code }), failed);
    if (wantsMath && !plugins.math) loadMathPlugin().then((math) => add({ math }), failed);
    if (wantsMermaid && !plugins.mermaid) loadMermaidPlugin().then((mermaid) => add({ mermaid }), failed);
    return () => {
      live = false;
    };
  }, [wantsMath, wantsMermaid, plugins.code, plugins.math, plugins.mermaid]);

  return plugins;
}
