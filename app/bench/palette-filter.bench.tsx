// Palette filter latency per keystroke over 20 workspaces x 200 sessions:
// the pure item build and filter, and a keystroke through the rendered palette.
import { render } from '@testing-library/react';
import { bench, describe } from 'vitest';

import { CommandPalette } from '@/core/shell/palette/command-palette';
import { buildPaletteSessionItems, filterPaletteItems } from '@/core/shell/palette/palette-items';

// jsdom lacks these; the palette's list widget asks for them.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
Element.prototype.scrollIntoView ??= function scrollIntoView() {};

const words = ['修复', '登录', 'refactor', 'parser', '测试', 'deploy', 'cache', '界面', 'router', 'schema'];
const workspaces = Array.from({ length: 20 }, (_, w) => ({ id: `ws_${w}`, displayName: `项目 ${w}` }));
const sessionsById = Object.fromEntries(
  workspaces.map((ws, w) => [
    ws.id,
    Array.from({ length: 200 }, (_, s) => ({
      id: `ses_${w}_${s}`,
      title: `${words[s % words.length]} ${words[(s * 7 + w) % words.length]} #${s}`,
      slug: `slug-${w}-${s}`,
      time: { created: 1_700_000_000_000 + s, updated: 1_700_000_000_000 + s * 1000 + w },
    })),
  ]),
);
const items = buildPaletteSessionItems(workspaces, sessionsById, 'ws_3');
const keystrokes = ['r', 're', 'ref', 'refa', 'refac', '项', '项目', '项目 1', '项目 12'];

describe('palette (4000 sessions)', () => {
  bench('build session items', () => {
    buildPaletteSessionItems(workspaces, sessionsById, 'ws_3');
  });

  let k = 0;
  bench('filter one keystroke', () => {
    filterPaletteItems(items, keystrokes[k++ % keystrokes.length]);
  });

  const noop = () => {};
  const view = render(
    <CommandPalette open mode="sessions" query="项目 12" items={items} onOpenChange={noop} onQueryChange={noop} onBackToRoot={noop} onChoose={noop} />,
  );
  let q = 0;
  bench(
    'keystroke through the rendered palette (filter + render)',
    () => {
      const query = keystrokes[q++ % keystrokes.length];
      view.rerender(<CommandPalette open mode="sessions" query={query} items={items} onOpenChange={noop} onQueryChange={noop} onBackToRoot={noop} onChoose={noop} />);
    },
    { iterations: 9, time: 0, warmupIterations: 1, warmupTime: 0 },
  );
});
