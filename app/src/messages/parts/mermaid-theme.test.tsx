import { act, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

// A stand-in for the diagram library: it draws the theme it was last
// initialised with into the SVG, so the page shows the theme of each drawing.
const drawn = vi.hoisted(() => ({ themes: [] as string[] }));
vi.mock('@streamdown/mermaid', () => ({
  createMermaidPlugin: (options: { config?: Record<string, unknown> } = {}) => {
    let theme = String(options.config?.theme ?? 'default');
    const api = {
      initialize(config: Record<string, unknown>) {
        theme = String(config.theme ?? 'default');
      },
      async render(_id: string, chart: string) {
        drawn.themes.push(theme);
        return { svg: `<svg data-theme="${theme}" viewBox="0 0 10 10"><text>${chart.length}</text></svg>` };
      },
    };
    return { name: 'mermaid', type: 'diagram', language: 'mermaid', getMermaid: (config?: Record<string, unknown>) => (config && api.initialize(config), api) };
  },
}));

// The system's colour scheme, switchable by the test; installed before the
// store starts watching it.
const system = vi.hoisted(() => {
  const listeners = new Set<(event: { matches: boolean }) => void>();
  const query = {
    matches: false,
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_type: string, listener: (event: { matches: boolean }) => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: (event: { matches: boolean }) => void) => listeners.delete(listener),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    set(dark: boolean) {
      query.matches = dark;
      for (const listener of listeners) listener({ matches: dark });
    },
  };
});

import { appActions } from '@/core/store/app-actions';
import { MessageResponse, preloadMessageMarkdown } from './message-response';
import { renderPart } from './test-render';

// The page draws a diagram once it comes into view; here everything is in view.
class InView {
  constructor(private readonly callback: IntersectionObserverCallback) {}
  observe(target: Element) {
    this.callback([{ isIntersecting: true, intersectionRatio: 1, target } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
  }
  unobserve() {}
  disconnect() {}
  takeRecords() {
    return [];
  }
}

beforeAll(() => {
  vi.stubGlobal('IntersectionObserver', InView);
  return preloadMessageMarkdown();
}, 60_000);
afterEach(() => {
  act(() => {
    system.set(false);
    appActions.setThemeMode('light');
  });
});

const CHART = '```mermaid\ngraph TD\n  A-->B\n```\n';
const drawnTheme = (container: HTMLElement) => container.querySelector('svg[data-theme]')?.getAttribute('data-theme');

describe('Mermaid diagrams and the colour scheme', () => {
  it.each([
    ['chosen in settings', () => appActions.setThemeMode('light'), (dark: boolean) => appActions.setThemeMode(dark ? 'dark' : 'light')],
    ['followed from the system', () => appActions.setThemeMode('system'), (dark: boolean) => system.set(dark)],
  ])('a drawn diagram is drawn again when the scheme %s switches, both ways', async (_name, start, switchTo) => {
    act(() => start());
    const { container } = renderPart(<MessageResponse>{CHART}</MessageResponse>);
    await waitFor(() => expect(drawnTheme(container)).toBe('default'));
    act(() => switchTo(true));
    await waitFor(() => expect(drawnTheme(container)).toBe('dark'));
    act(() => switchTo(false));
    await waitFor(() => expect(drawnTheme(container)).toBe('default'));
  });

  it('a diagram first drawn on a dark page is drawn dark', async () => {
    act(() => appActions.setThemeMode('dark'));
    drawn.themes.length = 0;
    const { container } = renderPart(<MessageResponse>{CHART}</MessageResponse>);
    await waitFor(() => expect(drawnTheme(container)).toBe('dark'));
    expect(drawn.themes).toEqual(['dark']);
  });
});
