// The chat benchmarks in one run: stream folding; long sessions streaming a
// reply at 60 deltas per second and search keystrokes on them, in WebKitGTK
// (the desktop window's engine) and in Chromium, each beside the baseline
// timeline (every row mounted) built from the same sources; and token latency
// in the desktop window. Prints figures; asserts nothing about time.
//
//   npm run bench:chat            (from app/)
//   CHAT_BENCH_ONLY=fold,stream,search,token   a subset
//   CHAT_BENCH_ENGINES=webkit,chromium         the engines of the page benches
//   CHAT_BENCH_MESSAGES=1000,5000              session sizes of the stream bench (search uses the first)
//   CHAT_BENCH_LISTS=virtual,baseline          the timeline, and the baseline beside it
//   CHAT_BENCH_SECONDS=10                      length of each streaming run
//   CHAT_BENCH_FLOOR=bare,idle                 the platform's floor beside the timeline ('' for none;
//                                              also bare-unfollowed, bare-scroll)
//   BUILD_DIR=/path/to/build                   the build whose corvina the token run starts (default build)
import fs from 'node:fs';
import { buildPage, serve } from './build-page.mjs';
import { searchBench, streamBench, withChromium } from './browser-bench.mjs';
import { foldBench } from './fold-bench.mjs';
import { ms, table } from './stats.mjs';
import { webkitMissing, withWebKit } from './webkit.mjs';

const list = (name, fallback) => (process.env[name] ?? fallback).split(',').map((s) => s.trim()).filter(Boolean);
const only = new Set(list('CHAT_BENCH_ONLY', 'fold,stream,search,token'));
const engines = list('CHAT_BENCH_ENGINES', 'webkit,chromium');
const sizes = list('CHAT_BENCH_MESSAGES', '1000,5000').map(Number);
const lists = list('CHAT_BENCH_LISTS', 'virtual,baseline');
const seconds = Number(process.env.CHAT_BENCH_SECONDS ?? 10);
const floors = list('CHAT_BENCH_FLOOR', 'bare,idle');
const rows = [];
const notes = [];
// engine → size → list → stream result, for the summary.
const streams = {};
// engine → floor page → stream result.
const floorRuns = {};

async function step(name, work) {
  process.stdout.write(`\n== ${name}\n`);
  try {
    await work();
  } catch (error) {
    notes.push(`${name}: failed: ${error.message}`);
    rows.push([name, 'failed', '-', '-']);
    console.error(error);
  }
}

const ENGINE_NAMES = { webkit: 'WebKitGTK', chromium: 'Chromium' };
const LIST_NAMES = { virtual: 'timeline', baseline: 'baseline (all rows)' };
const FLOOR_NAMES = { bare: 'bare page, no React', idle: 'idle page, frame loop only', 'bare-unfollowed': 'bare page, text grows unfollowed', 'bare-scroll': 'bare page, scrolls 2 px per delta, no growth' };
const FLOOR_QUERIES = { bare: 'mode=stream', idle: 'mode=idle', 'bare-unfollowed': 'mode=stream&follow=none', 'bare-scroll': 'mode=stream&grow=none' };

if (only.has('fold')) {
  await step('fold', async () => {
    for (const b of await foldBench()) rows.push([`fold: ${b.name.replace('10,000 events: ', '')}`, 'ms per flush of 10,000 events (mean / p99)', `${ms(b.mean)} / ${ms(b.p99)}`, '≤ 4 ms']);
  });
}

function streamRows(name, r) {
  rows.push([name, `first render: first frame with rows; until frames are steady`, `${ms(r.load.firstRenderMs)}; ${ms(r.load.loadMs)}`, 'first ≤ 500 ms']);
  const ph = r.load.phases;
  if (ph) {
    const [first] = ph.commits;
    const at = (value) => (Number.isFinite(value) ? `${value.toFixed(0)}` : '-');
    rows.push([name, 'first render from navigation: script starts / data in cache / list render starts / list committed (ms of React) / frame with rows begins / painted', `${at(ph.scriptStart)} / ${at(ph.dataInCache)} / ${at(first?.startTime)} / ${at(first?.commitTime)} (${at(first?.actualDuration)}) / ${at(ph.rowsFrame)} / ${at(ph.firstPaint)} ms`, '']);
    const later = ph.commits.slice(1).map((c) => `${c.phase} ${at(c.startTime)}→${at(c.commitTime)} (${at(c.actualDuration)})`);
    if (later.length) rows.push([name, "  the list's next commits: render start→commit (ms of React)", later.join(', '), '']);
  }
  rows.push([name, `elements in the page (rows mounted) after the reply`, `${r.domNodes} (${r.rowsMounted})`, '']);
  rows.push([name, `frame time p50 / p95 / max over ${r.frames} frames, ${r.deltas} deltas`, `${ms(r.frameP50)} / ${ms(r.frameP95)} / ${ms(r.frameMax)}`, 'p95 ≤ 16 ms']);
  rows.push([name, 'frames over 17.5 ms; long animation frames (max)', `${r.framesOver}; ${r.longFrames} (${ms(r.longFrameMax)})`, '0']);
  const f = r.perFrame;
  if (f) rows.push([name, 'main thread per frame: task (script / style / layout)', `${ms(f.task)} (${ms(f.script)} / ${ms(f.style)} / ${ms(f.layout)})`, '']);
  rows.push([name, 'list commit p95 (React actualDuration)', `${ms(r.commitP95)} over ${r.commits} commits`, '']);
  rows.push([name, 'fold per event p95; delta arrival to fold p95', `${ms(r.foldP95)}; ${ms(r.queueWaitP95)}`, '']);
  rows.push([name, 'rows re-rendered (streaming row renders)', `${r.rowsRendered} (${r.streamingRenders})`, 'only the streaming row']);
  rows.push([name, 'scrolled content below the view after the reply (stuck to the bottom)', r.gapBelow === null ? 'no scroller' : `${r.gapBelow.toFixed(0)} px`, '≤ 1 px']);
  if (r.otherRows.length) notes.push(`${name}: other rows that rendered: ${r.otherRows.join(', ')}`);
  if (r.errors.length) notes.push(`${name}: page errors: ${r.errors.slice(0, 3).join(' | ')}`);
}

function floorRows(name, r) {
  rows.push([name, 'first paint (from the page script; from navigation)', `${ms(r.load.firstRenderMs)}; ${ms(r.load.sinceNavigationMs)}`, '']);
  rows.push([name, 'elements in the page', String(r.domNodes), '']);
  rows.push([name, `frame time p50 / p95 / max over ${r.frames} frames, ${r.deltas} deltas`, `${ms(r.frameP50)} / ${ms(r.frameP95)} / ${ms(r.frameMax)}`, '']);
  rows.push([name, 'frames over 17.5 ms', String(r.framesOver), '']);
  const f = r.perFrame;
  if (f) rows.push([name, 'main thread per frame: task (script / style / layout)', `${ms(f.task)} (${ms(f.script)} / ${ms(f.style)} / ${ms(f.layout)})`, '']);
  if (r.gapBelow !== null) rows.push([name, 'scrolled content below the view after the text grew', `${r.gapBelow.toFixed(0)} px`, '']);
  if (r.errors.length) notes.push(`${name}: page errors: ${r.errors.slice(0, 3).join(' | ')}`);
}

function searchRows(name, r) {
  rows.push([name, `key to next paint p50 / p95 (${r.samples} keys, 1-6 chars)`, `${ms(r.nextPaintP50)} / ${ms(r.nextPaintP95)}`, '']);
  rows.push([name, 'key to matches painted p50 / p95', `${ms(r.resultsP50)} / ${ms(r.resultsP95)}`, '']);
  for (const l of r.byLength) rows.push([name, `  query of ${l.length} char(s): next paint p50 / max; matches painted max`, `${ms(l.paintP50)} / ${ms(l.paintMax)}; ${ms(l.resultsMax)}`, '']);
  rows.push([name, 'current match scrolled into view (after each query)', `${r.focus.inView} of ${r.focus.checked}`, 'all']);
  if (r.errors.length) notes.push(`${name}: page errors: ${r.errors.slice(0, 3).join(' | ')}`);
}

if (only.has('stream') || only.has('search')) {
  const pages = {};
  const servers = [];
  let barePage = null;
  try {
    for (const which of lists) {
      const { outDir, page, barePage: bare, unprofiled } = await buildPage({ baseline: which === 'baseline' });
      if (unprofiled.length) notes.push(`row renders: no row module to profile at ${unprofiled.join(', ')}`);
      const server = await serve(outDir);
      servers.push({ server, outDir });
      pages[which] = `${server.url}/${page}`;
      barePage ??= `${server.url}/${bare}`;
    }
    for (const engine of engines) {
      const run = engine === 'webkit' ? withWebKit : withChromium;
      if (engine === 'webkit' && webkitMissing()) {
        notes.push(`webkit: skipped: ${webkitMissing()}`);
        continue;
      }
      await run(async (browser) => {
        if (only.has('stream')) {
          for (const size of sizes) {
            for (const which of lists) {
              const name = `stream ${size} (${ENGINE_NAMES[engine]}, ${LIST_NAMES[which]})`;
              await step(name, async () => {
                const r = await streamBench(browser, `${pages[which]}?messages=${size}`, { seconds, hz: 60 });
                ((streams[engine] ??= {})[size] ??= {})[which] = r;
                streamRows(name, r);
              });
            }
          }
        }
        if (only.has('stream') && barePage) {
          // As many elements as the timeline page had after its reply (else its usual count).
          const elements = Object.values(streams[engine] ?? {})[0]?.virtual?.domNodes ?? 384;
          for (const floor of floors) {
            const name = `floor (${ENGINE_NAMES[engine]}, ${FLOOR_NAMES[floor]})`;
            await step(name, async () => {
              const r = await streamBench(browser, `${barePage}?${FLOOR_QUERIES[floor]}&elements=${elements}`, { seconds, hz: 60 });
              (floorRuns[engine] ??= {})[floor] = r;
              floorRows(name, r);
            });
          }
        }
        if (only.has('search')) {
          for (const which of lists) {
            const name = `search ${sizes[0]} (${ENGINE_NAMES[engine]}, ${LIST_NAMES[which]})`;
            await step(name, async () => {
              const { openSearch } = await import('./search-open.mjs');
              searchRows(name, await searchBench(browser, `${pages[which]}?messages=${sizes[0]}`, { openSearch }));
            });
          }
        }
      });
    }
  } finally {
    for (const { server, outDir } of servers) {
      await server.close();
      fs.rmSync(outDir, { recursive: true, force: true });
    }
  }
}

if (only.has('token')) {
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
    const f = r.streamingFrames;
    rows.push([name, `frame p50 / p95 / max while replies 2-4 paint (${f.count} frames)`, `${ms(f.p50)} / ${ms(f.p95)} / ${ms(f.max)}`, 'p95 ≤ 16 ms']);
    notes.push(...(r.notes ?? []));
  });
}

console.log(`\nChat benchmarks\n\n${table(rows)}`);
const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// Long sessions while a reply streams: the timeline beside its baseline, per engine and size.
const summary = [];
const pair = (of, pick, format) => {
  const [a, b] = [of.virtual, of.baseline].map((r) => (r ? format(pick(r)) : '-'));
  return `${a} (baseline ${b})`;
};
for (const [engine, bySize] of Object.entries(streams)) {
  for (const [size, of] of Object.entries(bySize)) {
    const name = `${ENGINE_NAMES[engine]}, ${size} messages`;
    const frames = (r) => `${ms(r.frameP50)} / ${ms(r.frameP95)} / ${ms(r.frameMax)}`;
    summary.push([name, 'frame p50 / p95 / max while streaming 60 deltas/s', pair(of, (r) => r, frames), 'p95 ≤ 16 ms']);
    summary.push([name, 'first render (first frame with rows; from navigation)', pair(of, (r) => r.load, (l) => `${ms(l.firstRenderMs)}; ${ms(l.sinceNavigationMs)}`), '≤ 500 ms']);
    summary.push([name, 'DOM elements after the reply', pair(of, (r) => r.domNodes, String), 'independent of the size']);
  }
}
for (const [engine, byFloor] of Object.entries(floorRuns)) {
  for (const [floor, r] of Object.entries(byFloor)) {
    const name = `${ENGINE_NAMES[engine]}, ${FLOOR_NAMES[floor]}`;
    summary.push([name, 'frame p50 / p95 / max', `${ms(r.frameP50)} / ${ms(r.frameP95)} / ${ms(r.frameMax)}`, 'the floor']);
    summary.push([name, 'first paint (from the page script; from navigation)', `${ms(r.load.firstRenderMs)}; ${ms(r.load.sinceNavigationMs)}`, '']);
  }
}
if (summary.length) console.log(`\nLong sessions: the timeline (baseline: every row mounted), and the platform's floor, same run (load ${load})\n\n${table(summary)}`);
if (notes.length) console.log(`\n${notes.map((n) => `- ${n}`).join('\n')}`);
