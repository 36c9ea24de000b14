// The session timeline mounts only the rows near its view: what that must
// keep working, in a real browser (layout, scrolling, resize observers). The
// page (e2e/timeline/) renders the real ChatMessageList over a session built
// in the page and driven through window.__timeline.
import { copyFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { openBrowser, type BrowserSession } from './support/browser';
import { repoRoot, startStaticServer, type RunningService } from './support/servers';

const app = join(repoRoot, 'app');
let outDir = '';
let server: RunningService;
let browser: BrowserSession;

declare global {
  interface Window {
    __timeline: {
      open(total: number, count?: number): void;
      grow(text: string): void;
      append(role: 'user' | 'assistant', text: string): void;
      renameLast(id: string): void;
      setText(id: string, text: string): void;
      resizeLoops(): number;
      search(match: string | null, query: string): void;
    };
  }
}

// In the page: the scroller, the mounted rows and where they sit in the view.
const VIEW = () => {
  const scroller = document.querySelector<HTMLElement>('[data-testid="chat-message-list"] .overflow-y-auto')!;
  const box = scroller.getBoundingClientRect();
  const rows = [...document.querySelectorAll<HTMLElement>('[data-message-id]')].map((row) => {
    const r = row.getBoundingClientRect();
    return { id: row.dataset.messageId!, top: r.top - box.top, bottom: r.bottom - box.top };
  });
  return { rows, gapBelow: scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight, scrollTop: scroller.scrollTop, height: scroller.clientHeight, elements: document.getElementById('root')!.getElementsByTagName('*').length };
};
type View = ReturnType<typeof VIEW>;

const view = (): Promise<View> => browser.page.evaluate(VIEW);
const frames = (n = 3) => browser.page.evaluate((count) => new Promise<void>((resolve) => { const tick = (left: number) => (left ? requestAnimationFrame(() => tick(left - 1)) : resolve()); tick(count); }), n);

/** Waits until `check` holds for the view twice in a row, a few frames apart (the list has stopped moving). */
async function settledView(check: (v: View) => boolean, what: string): Promise<View> {
  let last: View | null = null;
  for (let i = 0; i < 300; i++) {
    await frames(3);
    const v = await view();
    if (check(v) && last && check(last) && v.scrollTop === last.scrollTop && v.rows.map((r) => `${r.id}@${Math.round(r.top)}`).join() === last.rows.map((r) => `${r.id}@${Math.round(r.top)}`).join()) return v;
    last = v;
  }
  throw new Error(`the timeline never settled with ${what}: ${JSON.stringify(last)}`);
}

async function openSession(total: number, count = total) {
  await browser.page.goto(`${server.url}/`);
  await browser.page.waitForFunction(() => Boolean(window.__timeline));
  await browser.page.evaluate(([t, c]) => window.__timeline.open(t, c), [total, count]);
}

const id = (n: number) => `msg_${String(n + 100000).slice(1)}`;
const atBottom = (v: View) => v.gapBelow <= 2;

describe('virtualised timeline', () => {
  beforeAll(async () => {
    outDir = await mkdtemp(join(tmpdir(), 'corvina-timeline-page-'));
    await build({
      configFile: false,
      root: app,
      base: '/',
      logLevel: 'warn',
      plugins: [react(), tailwindcss()],
      resolve: { alias: { '@': join(app, 'src') } },
      build: { outDir, emptyOutDir: true, rollupOptions: { input: join(app, 'e2e/timeline/index.html') }, chunkSizeWarningLimit: 100_000 },
    });
    // The server answers every other path (the favicon among them) with the root's page.
    await copyFile(join(outDir, 'e2e/timeline/index.html'), join(outDir, 'index.html'));
    server = await startStaticServer(outDir, []);
    browser = await openBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    if (outDir) await rm(outDir, { recursive: true, force: true });
  });

  it('mounts every row of a session that fits in the view', async () => {
    await openSession(4);
    const v = await settledView((x) => x.rows.length === 4, 'four rows');
    expect(v.rows.map((r) => r.id)).toEqual([0, 1, 2, 3].map(id));
    expect(v.rows.every((r) => r.top >= 0 && r.bottom <= v.height)).toBe(true);
  });

  it('opens at the newest message and mounts as many rows for 3,000 messages as for 300', async () => {
    const sizes: View[] = [];
    for (const total of [300, 3000]) {
      await openSession(total);
      const v = await settledView((x) => atBottom(x) && x.rows.some((r) => r.id === id(total - 1)), `message ${total - 1} at the bottom`);
      const last = v.rows.find((r) => r.id === id(total - 1))!;
      expect(last.bottom).toBeLessThanOrEqual(v.height + 1);
      sizes.push(v);
    }
    const [small, large] = sizes;
    expect(small.rows.length).toBeLessThan(40);
    expect(large.rows.length).toBeLessThan(40);
    expect(Math.abs(large.elements - small.elements)).toBeLessThan(small.elements * 0.5);
  });

  it('sticks to the bottom while the last reply grows, and leaves a reader who scrolled up where they are', async () => {
    await openSession(300);
    await settledView(atBottom, 'the bottom');
    for (let i = 0; i < 30; i++) {
      await browser.page.evaluate((n) => window.__timeline.grow(`\n\nstreamed paragraph ${n} with a few more words`), i);
      await frames(1);
    }
    const grown = await settledView(atBottom, 'the grown reply at the bottom');
    expect(grown.rows.at(-1)!.bottom - grown.rows.at(-1)!.top).toBeGreaterThan(600);

    await browser.page.mouse.move(640, 300);
    await browser.page.mouse.wheel(0, -800);
    const reading = await settledView((v) => v.gapBelow > 400, 'the view scrolled up');
    for (let i = 0; i < 10; i++) await browser.page.evaluate((n) => window.__timeline.grow(`\n\nlater paragraph ${n}`), i);
    const after = await settledView((v) => v.gapBelow > 400, 'the view still up');
    expect(after.scrollTop).toBe(reading.scrollTop);
  });

  it('follows a new prompt and its reply to the bottom while the reply streams', async () => {
    await openSession(300);
    await settledView(atBottom, 'the bottom');
    // Read in the page after every step: the view must not let go of the bottom at any point.
    const follow = async (step: () => void) => {
      await browser.page.evaluate(step);
      await frames(2);
    };
    // The prompt shows at once under a temporary id and takes the stored message's id when it comes back.
    await follow(() => window.__timeline.append('user', 'a new prompt\n\nwith a second paragraph'));
    await browser.page.evaluate(() => {
      window.__timeline.renameLast('msg_00300_stored');
      window.__timeline.append('assistant', 'The reply starts');
    });
    for (let i = 0; i < 20; i++) await follow(() => window.__timeline.grow(' and goes on\n\nwith another paragraph of the streamed reply'));
    const v = await settledView(atBottom, 'the streamed reply at the bottom');
    expect(v.rows.at(-1)!.id).toBe(id(301));
    expect(v.rows.at(-1)!.bottom).toBeLessThanOrEqual(v.height + 1);
    expect(await browser.page.getByRole('button', { name: '滚动到底部' }).count()).toBe(0);
    // The growing reply grew the list in the same layout: no resize observer had to be called again.
    expect(await browser.page.evaluate(() => window.__timeline.resizeLoops())).toBe(0);
  });

  // A row in view that gets shorter (a reply redrawn when it settles, a
  // block folding away) shrinks the list under a view resting at the bottom:
  // the view stays at the bottom, not that much above it.
  it.each([
    ['the last row', 0],
    ['an answer above the last', 2],
  ])('stays at the bottom when %s in view gets shorter', async (_, fromEnd) => {
    await openSession(300);
    await settledView(atBottom, 'the bottom');
    const target = id(299 - fromEnd);
    const long = Array.from({ length: 12 }, (__, i) => `paragraph ${i} of a long answer`).join('\n\n');
    await browser.page.evaluate(([rowId, text]) => window.__timeline.setText(rowId, text), [target, long]);
    const tall = await settledView((v) => atBottom(v) && v.rows.some((r) => r.id === target && r.bottom - r.top > 400), 'the long row at the bottom');
    await browser.page.evaluate(([rowId]) => window.__timeline.setText(rowId, 'a short answer'), [target]);
    const v = await settledView((x) => x.rows.some((r) => r.id === target && r.bottom - r.top < 100) && x.scrollTop < tall.scrollTop, 'the row shortened');
    expect(v.gapBelow).toBeLessThanOrEqual(2);
    expect(v.rows.at(-1)!.id).toBe(id(299));
    expect(v.rows.at(-1)!.bottom).toBeLessThanOrEqual(v.height + 1);
  });

  it('keeps the rows in view where they were when earlier messages arrive above them', async () => {
    await openSession(200, 60);
    await settledView(atBottom, 'the bottom');
    await browser.page.evaluate(() => document.querySelector('[data-testid="chat-message-list"] .overflow-y-auto')!.scrollTo({ top: 0 }));
    await browser.page.getByRole('button', { name: '加载更早的消息' }).waitFor();
    const before = await settledView((v) => v.scrollTop === 0 && v.rows.some((r) => r.id === id(140)), 'the top of the page');
    const anchor = before.rows.find((r) => r.id === id(142))!;
    await browser.page.getByRole('button', { name: '加载更早的消息' }).click();
    await browser.page.waitForFunction(() => !document.body.textContent!.includes('正在加载更早的消息'));
    const after = await settledView((v) => v.rows.some((r) => r.id === id(142)), 'the anchor row mounted');
    const moved = after.rows.find((r) => r.id === id(142))!;
    expect(Math.abs(moved.top - anchor.top)).toBeLessThanOrEqual(2);
    expect(after.scrollTop).toBeGreaterThan(500);
    // The earlier messages are there above it.
    await browser.page.evaluate(() => document.querySelector('[data-testid="chat-message-list"] .overflow-y-auto')!.scrollTo({ top: 0 }));
    await settledView((v) => v.rows.some((r) => r.id === id(100)), 'the earliest loaded message');
  });

  it('scrolls search to a match whose row is not mounted, then rings and highlights it', async () => {
    await openSession(400);
    await settledView(atBottom, 'the bottom');
    expect((await view()).rows.some((r) => r.id === id(10))).toBe(false);
    await browser.page.evaluate((match) => window.__timeline.search(match, 'row 10 paragraph'), id(10));
    const v = await settledView((x) => x.rows.some((r) => r.id === id(10) && r.top >= -1 && r.top < x.height), 'the match in view');
    expect(v.gapBelow).toBeGreaterThan(1000);
    const marks = await browser.page.evaluate((match) => {
      const row = document.querySelector(`[data-message-id="${match}"]`)!;
      const highlight = (CSS as unknown as { highlights: Map<string, Set<Range>> }).highlights.get('corvina-search');
      const ranges = [...(highlight ?? [])];
      return { ringed: row.className.includes('outline-2'), ranges: ranges.length, inRow: ranges.every((r) => row.contains(r.startContainer)), text: ranges.map((r) => r.toString()) };
    }, id(10));
    expect(marks.ringed).toBe(true);
    expect(marks.inRow).toBe(true);
    expect(marks.text.length).toBeGreaterThan(0);
    expect(new Set(marks.text.map((t) => t.toLowerCase()))).toEqual(new Set(['row 10 paragraph']));
  });

  it('keeps the row holding keyboard focus mounted while it is scrolled far away', async () => {
    await openSession(400);
    const v = await settledView(atBottom, 'the bottom');
    const focused = v.rows.at(-2)!.id;
    const took = await browser.page.evaluate((rowId) => {
      const row = document.querySelector(`[data-message-id="${rowId}"]`)!;
      const target = row.querySelector<HTMLElement>('button, [tabindex]') ?? row.closest<HTMLElement>('[data-entry-key]')!;
      if (!target.matches('button, [tabindex]')) target.tabIndex = -1;
      target.focus();
      return row.contains(document.activeElement) || row.closest('[data-entry-key]')!.contains(document.activeElement);
    }, focused);
    expect(took).toBe(true);
    await browser.page.evaluate(() => document.querySelector('[data-testid="chat-message-list"] .overflow-y-auto')!.scrollTo({ top: 0 }));
    const top = await settledView((x) => x.rows.some((r) => r.id === id(0)), 'the top of the session');
    expect(top.rows.some((r) => r.id === focused)).toBe(true);
    expect(await browser.page.evaluate((rowId) => document.querySelector(`[data-entry-key="m:${rowId}"]`)?.contains(document.activeElement) ?? false, focused)).toBe(true);
  });
});
