// The stream and search benchmarks on the bench page, in Debian's Chromium
// (here) or in WebKitGTK (webkit.mjs): both hand the benches the same page.
import { chromium } from 'playwright-core';
import { percentile } from './stats.mjs';

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const QUERIES = ['render', 'stream', 'parser', 'config', 'theme', 'handler'];

export async function withChromium(work) {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium', args: FLAGS });
  try {
    return await work({ newPage: () => chromiumPage(browser) });
  } finally {
    await browser.close();
  }
}

// A Chromium page with the subset the benches use (the WebKit page in webkit.mjs has the same).
async function chromiumPage(browser) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  return {
    engine: 'chromium',
    goto: (url) => page.goto(url),
    evaluate: (fn, arg = null) => page.evaluate(fn, arg),
    press: (chord) => page.keyboard.press(chord),
    close: () => page.close(),
    // Main-thread seconds so far, from Chromium's own counters.
    async mainThread() {
      const { metrics } = await cdp.send('Performance.getMetrics');
      const pick = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
      return { script: pick('ScriptDuration'), style: pick('RecalcStyleDuration'), layout: pick('LayoutDuration'), task: pick('TaskDuration') };
    },
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits in the page (one call) until the bench has started, then for its first render and load.
async function openPage(browser, url) {
  const page = await browser.newPage();
  try {
    return await loadPage(page, url);
  } catch (error) {
    // A WebKitWebDriver runs one session at a time: a failed page must not hold it.
    await page.close();
    throw error;
  }
}

async function loadPage(page, url) {
  await page.goto(url);
  const started = await page.evaluate(async () => {
    for (let i = 0; i < 1200 && !window.__chatBench; i++) await new Promise((resolve) => setTimeout(resolve, 100));
    return Boolean(window.__chatBench);
  });
  if (!started) throw new Error(`the bench page did not start: ${(await page.evaluate(() => window.__benchErrors ?? [])).join('; ') || 'no error reported'}`);
  const load = await page.evaluate(() => window.__chatBench.ready);
  return { page, load, errors: () => page.evaluate(() => window.__benchErrors ?? []) };
}

/** The session of the page's size, a reply streaming at `hz` deltas per second for `seconds`. */
export async function streamBench(browser, url, { seconds = 10, hz = 60 } = {}) {
  const { page, errors: pageErrors, load } = await openPage(browser, `${url}&mode=stream`);
  try {
    return await streamRun(page, pageErrors, load, { seconds, hz });
  } finally {
    await page.close();
  }
}

async function streamRun(page, pageErrors, load, { seconds, hz }) {
  await page.evaluate(() => window.__chatBench.prepareStream());
  const before = (await page.mainThread?.()) ?? null;
  const run = await page.evaluate((options) => window.__chatBench.runStream(options), { seconds, hz });
  const after = (await page.mainThread?.()) ?? null;
  // Stuck to the bottom: the end of the grown reply is in view once the smooth scroll has ended.
  await sleep(1000);
  const gapBelow = await page.evaluate(() => {
    const scroller = document.querySelector('[data-testid="chat-message-list"] .overflow-y-auto');
    return scroller ? scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight : null;
  });
  const errors = await pageErrors();
  const perFrame = after && before ? Object.fromEntries(Object.keys(after).map((key) => [key, ((after[key] - before[key]) * 1000) / Math.max(1, run.frames.length)])) : null;
  const others = run.rows.filter((row) => row.id !== run.streamingRowId);
  const streaming = run.rows.find((row) => row.id === run.streamingRowId);
  return {
    load,
    errors,
    deltas: run.deltas,
    frames: run.frames.length,
    frameP50: percentile(run.frames, 50),
    frameP95: percentile(run.frames, 95),
    frameMax: Math.max(...run.frames),
    framesOver: run.frames.filter((f) => f > 17.5).length,
    longFrames: run.longFrames.length,
    longFrameMax: run.longFrames.length ? Math.max(...run.longFrames) : 0,
    commitP95: percentile(run.listCommits, 95),
    commits: run.listCommits.length,
    foldP95: percentile(run.foldMs, 95),
    queueWaitP95: percentile(run.queueWaitMs, 95),
    streamingRenders: streaming?.renders ?? 0,
    rowsRendered: run.rows.length,
    otherRows: others.slice(0, 8).map((row) => `${row.id}×${row.renders}`),
    domNodes: run.domNodes,
    rowsMounted: run.rowsMounted,
    gapBelow,
    perFrame,
  };
}

// Whether the row ringed as the current match lies inside the scroller's view; null without one.
function currentMatchInView() {
  const row = document.querySelector('[data-message-id].outline-2');
  const scroller = row?.closest('.overflow-y-auto');
  if (!row || !scroller) return null;
  const r = row.getBoundingClientRect();
  const s = scroller.getBoundingClientRect();
  return r.bottom > s.top && r.top < s.bottom;
}

/** Types each query a key at a time (1-6 characters), clearing between queries. */
export async function searchBench(browser, url, { rounds = 2, openSearch } = {}) {
  const { page, errors: pageErrors } = await openPage(browser, `${url}&mode=search`);
  try {
    return await searchRun(page, pageErrors, { rounds, openSearch });
  } finally {
    await page.close();
  }
}

async function searchRun(page, pageErrors, { rounds, openSearch }) {
  await openSearch(page);
  const samples = [];
  const focus = { checked: 0, inView: 0 };
  for (let round = 0; round < rounds; round++) {
    for (const query of QUERIES) {
      for (let i = 0; i < query.length; i++) {
        await page.evaluate(() => window.__chatBench.armKey());
        await page.press(query[i]);
        const timing = await page.evaluate(() => window.__chatBench.keyResult());
        samples.push({ length: i + 1, ...timing });
      }
      // The current match's row is scrolled into view once the smooth scroll has ended.
      await page.evaluate(() => window.__chatBench.settle(300));
      await sleep(1000);
      const seen = await page.evaluate(currentMatchInView);
      if (seen !== null) (focus.checked += 1), (focus.inView += seen ? 1 : 0);
      await page.press('Control+a');
      await page.press('Backspace');
      await page.evaluate(() => window.__chatBench.settle(300));
    }
  }
  const errors = await pageErrors();
  const of = (key, filter = () => true) => samples.filter(filter).map((s) => s[key]);
  return {
    errors,
    focus,
    samples: samples.length,
    nextPaintP50: percentile(of('nextPaintMs'), 50),
    nextPaintP95: percentile(of('nextPaintMs'), 95),
    resultsP50: percentile(of('resultsPaintMs'), 50),
    resultsP95: percentile(of('resultsPaintMs'), 95),
    byLength: [1, 2, 3, 4, 5, 6].map((n) => {
      const mine = (s) => s.length === n;
      return { length: n, paintP50: percentile(of('nextPaintMs', mine), 50), paintMax: Math.max(...of('nextPaintMs', mine)), resultsMax: Math.max(...of('resultsPaintMs', mine)) };
    }),
  };
}
