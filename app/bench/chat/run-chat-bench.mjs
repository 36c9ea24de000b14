// The chat benchmarks in one run: stream folding, a 1,000-message session
// streaming at 60 deltas per second, search keystrokes on that session, and
// token latency in the desktop window. Prints figures; asserts nothing about time.
//
//   npm run bench:chat            (from app/)
//   CHAT_BENCH_ONLY=fold,stream,search,token   a subset
//   CHAT_BENCH_SECONDS=10                      length of the streaming run
//   CHAT_BENCH_MESSAGES=1000                   size of the session
//   BUILD_DIR=/path/to/build                   the build whose corvina the token run starts (default build)
import fs from 'node:fs';
import path from 'node:path';
import { buildPage, serve } from './build-page.mjs';
import { searchBench, streamBench, withChromium } from './browser-bench.mjs';
import { foldBench } from './fold-bench.mjs';
import { ms, table } from './stats.mjs';

const only = new Set((process.env.CHAT_BENCH_ONLY ?? 'fold,stream,search,token').split(','));
const seconds = Number(process.env.CHAT_BENCH_SECONDS ?? 10);
const messages = Number(process.env.CHAT_BENCH_MESSAGES ?? 1000);
const rows = [];
const notes = [];

async function step(name, work) {
  if (!only.has(name)) return;
  process.stdout.write(`\n== ${name}\n`);
  try {
    await work();
  } catch (error) {
    notes.push(`${name}: failed: ${error.message}`);
    rows.push([name, 'failed', '-', '-']);
    console.error(error);
  }
}

await step('fold', async () => {
  for (const b of await foldBench()) rows.push([`fold: ${b.name.replace('10,000 events: ', '')}`, 'ms per flush of 10,000 events (mean / p99)', `${ms(b.mean)} / ${ms(b.p99)}`, '≤ 4 ms']);
});

if (only.has('stream') || only.has('search')) {
  const { outDir, page, unprofiled } = await buildPage();
  if (unprofiled.length) notes.push(`row renders: no row module to profile at ${unprofiled.join(', ')}`);
  const server = await serve(outDir);
  const url = `${server.url}/${page}?messages=${messages}`;
  try {
    await withChromium(async (browser) => {
      await step('stream', async () => {
        const r = await streamBench(browser, url, { seconds, hz: 60 });
        const name = 'stream (chromium)';
        rows.push([name, `first render of ${messages} messages until frames are steady (${r.load.domNodes} elements)`, ms(r.load.loadMs), '']);
        rows.push([name, `frame time p50 / p95 / max over ${r.frames} frames, ${r.deltas} deltas`, `${ms(r.frameP50)} / ${ms(r.frameP95)} / ${ms(r.frameMax)}`, 'p95 ≤ 16 ms']);
        rows.push([name, 'frames over 17.5 ms; long animation frames (max)', `${r.framesOver}; ${r.longFrames} (${ms(r.longFrameMax)})`, '0']);
        const f = r.perFrame;
        rows.push([name, 'main thread per frame: task (script / style / layout)', `${ms(f.task)} (${ms(f.script)} / ${ms(f.style)} / ${ms(f.layout)})`, '']);
        rows.push([name, 'list commit p95 (React actualDuration)', `${ms(r.commitP95)} over ${r.commits} commits`, '']);
        rows.push([name, 'fold per event p95; delta arrival to fold p95', `${ms(r.foldP95)}; ${ms(r.queueWaitP95)}`, '']);
        rows.push([name, 'rows re-rendered (streaming row renders)', `${r.rowsRendered} (${r.streamingRenders})`, 'only the streaming row']);
        rows.push([name, 'scrolled content below the view after the reply (stuck to the bottom)', r.gapBelow === null ? 'no scroller' : `${r.gapBelow.toFixed(0)} px`, '≤ 1 px']);
        if (r.otherRows.length) notes.push(`stream: other rows that rendered: ${r.otherRows.join(', ')}`);
        if (r.errors.length) notes.push(`stream page errors: ${r.errors.slice(0, 3).join(' | ')}`);
      });
      await step('search', async () => {
        const { openSearch } = await import('./search-open.mjs');
        const r = await searchBench(browser, url, { openSearch });
        const name = 'search (chromium)';
        rows.push([name, `key to next paint p50 / p95 (${r.samples} keys, 1-6 chars)`, `${ms(r.nextPaintP50)} / ${ms(r.nextPaintP95)}`, '']);
        rows.push([name, 'key to matches painted p50 / p95', `${ms(r.resultsP50)} / ${ms(r.resultsP95)}`, '']);
        for (const l of r.byLength) {
          rows.push([name, `  query of ${l.length} char(s): next paint p50 / max; matches painted max`, `${ms(l.paintP50)} / ${ms(l.paintMax)}; ${ms(l.resultsMax)}`, '']);
        }
        rows.push([name, 'current match scrolled into view (after each query)', `${r.focus.inView} of ${r.focus.checked}`, 'all']);
        if (r.errors.length) notes.push(`search page errors: ${r.errors.slice(0, 3).join(' | ')}`);
      });
    });
  } finally {
    await server.close();
    fs.rmSync(outDir, { recursive: true, force: true });
  }
}

await step('token', async () => {
  const { tokenLatencyBench } = await import('./token-latency.mjs');
  const r = await tokenLatencyBench();
  if (r.skipped) {
    notes.push(`token: skipped: ${r.skipped}`);
    rows.push(['token (desktop)', 'skipped', '-', '-']);
    return;
  }
  const name = 'token (desktop WebKitGTK)';
  rows.push([name, `/event arrival to paint p50 / p95 (${r.samples} deltas, replies 2-4)`, `${ms(r.p50)} / ${ms(r.p95)}`, '≤ 16.7 ms added']);
  rows.push([name, 'max; deltas never seen painted', `${ms(r.max)}; ${r.missing}`, '']);
  rows.push([name, 'clock offset page - runner (± half round trip)', `${ms(r.offset)} ± ${ms(r.offsetError)}`, '']);
  rows.push([name, 'window frame interval (requestAnimationFrame, median)', ms(r.frameMs), '']);
  notes.push(...(r.notes ?? []));
});

console.log(`\nChat benchmarks\n\n${table(rows)}`);
if (notes.length) console.log(`\n${notes.map((n) => `- ${n}`).join('\n')}`);
