// Token latency in the real desktop window: corvina under Xvfb through the
// desktop chat harness (WebKitGTK, real OpenCode, fake model). Replies of
// numbered words stream at about 60 chunks per second; every text delta is
// stamped when it arrives on OpenCode's /event (a reader beside the
// application, with the engine's credentials) and when the window paints it.
import fs from 'node:fs';
import path from 'node:path';
import { percentile } from './stats.mjs';
import { benchWords, clockOffset, framesWhilePainting, matchPaints, PROBE_SCRIPT, rawEventReader } from './token-probe.mjs';
import { webkitEnv } from './webkit.mjs';

const REPO = path.resolve(new URL('.', import.meta.url).pathname, '../../..');
const support = (file) => import(path.join(REPO, 'tests/desktop-chat/support', file));
// The first reply opens the session (route change, new rows); the table reports the later ones.
const LETTERS = ['a', 'b', 'c', 'd'];
const FRAME_CADENCE = `const done = arguments[arguments.length - 1];
  const deltas = [];
  let last = -1;
  const tick = (now) => {
    if (last >= 0) deltas.push(now - last);
    last = now;
    if (deltas.length < 90) requestAnimationFrame(tick);
    else done(deltas.sort((a, b) => a - b)[45]);
  };
  requestAnimationFrame(tick);`;

// Interface sources changed after the binary was built: the window runs an older interface.
function newerSources(binary) {
  const built = fs.statSync(binary).mtimeMs;
  const newer = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (fs.statSync(file).mtimeMs > built) newer.push(path.relative(REPO, file));
    }
  };
  walk(path.join(REPO, 'app/src'));
  return newer;
}

export async function tokenLatencyBench({ words = Number(process.env.CHAT_BENCH_WORDS ?? 240), delayMs = 16 } = {}) {
  const harness = await support('harness.mjs').catch(() => null);
  if (!harness) return { skipped: 'the desktop chat harness (tests/desktop-chat/support) is not there' };
  const missing = harness.missingPrerequisite();
  if (missing) return { skipped: missing };
  const road = await support('road.mjs');
  const { send } = await support('steps.mjs');
  const { startFakeModel } = await import(path.join(REPO, 'tests/fake-model/server.mjs'));

  const stale = newerSources(harness.corvinaBinary());
  const world = await harness.startWorld();
  let reader = null;
  try {
    // The world's fake model, with one more scenario: `words letter=x count=n`.
    await world.fakeModel.close();
    world.fakeModel = await startFakeModel({ scenarios: { words: (ctx) => ({ text: benchWords(ctx.options.letter ?? 'a', Number(ctx.options.count ?? 100)) }) } });
    // The window paints by its own rule unless the run names WebKit switches.
    const windowEnv = webkitEnv(process.env.CHAT_BENCH_WEBKIT_ENV ?? 'none');
    const app = await world.launch({ env: windowEnv });
    await road.signIn(world, app);
    const workspace = await road.createWorkspace(world, app);
    await road.waitConnected(app, workspace);
    const oc = await road.engineClient(app, workspace.folder);
    const info = (await app.invoke('engine_info', {})).ok;
    reader = await rawEventReader({ baseUrl: info.baseUrl, username: info.opencodeUsername, password: info.opencodePassword, directory: workspace.folder });
    const clock = await clockOffset((script) => app.run(script));
    const frameMs = await app.runAsync(FRAME_CADENCE);

    const latencies = [];
    const streamingFrames = [];
    let missingPaints = 0;
    let sessionId = null;
    const perReply = [];
    for (const letter of LETTERS) {
      await app.run(PROBE_SCRIPT, [letter]);
      await send(app, `[scenario:words letter=${letter} count=${words} delay=${delayMs}] count for me`);
      sessionId ??= await road.waitForRouteSession(app);
      await app.waitFor(() => reader.deltas.filter((d) => d.letter === letter && d.index === words).length > 0, { what: `the last word of reply ${letter}`, timeoutMs: 60_000 });
      await road.waitIdle(app, oc, sessionId);
      await road.sleep(500);
      const { records, frames } = await app.run('window.__tokenProbe.stop(); return { records: window.__tokenProbe.records, frames: window.__tokenProbe.frames }');
      if (!records.some(([, max]) => max > 0)) throw new Error(`the probe saw no word of reply ${letter} painted (${records.length} paints)`);
      const matched = matchPaints(reader.deltas.filter((d) => d.letter === letter), records, clock.offset);
      if (letter !== LETTERS[0]) {
        latencies.push(...matched.latencies);
        missingPaints += matched.missing;
        streamingFrames.push(...framesWhilePainting(frames, records));
      }
      const span = records.length > 1 ? (records.at(-1)[0] - records[0][0]) / 1000 : 0;
      perReply.push(
        `reply ${letter}: p50 ${percentile(matched.latencies, 50).toFixed(1)} ms, p95 ${percentile(matched.latencies, 95).toFixed(1)} ms, ` +
          `${matched.missing} unseen, highest word painted ${Math.max(...records.map(([, max]) => max))}, ${records.length} paints over ${span.toFixed(1)} s`,
      );
    }
    return {
      samples: latencies.length,
      p50: percentile(latencies, 50),
      p95: percentile(latencies, 95),
      max: Math.max(...latencies),
      missing: missingPaints,
      offset: clock.offset,
      offsetError: clock.error,
      runtime: info.runtime,
      frameMs,
      streamingFrames: { count: streamingFrames.length, p50: percentile(streamingFrames, 50), p95: percentile(streamingFrames, 95), max: Math.max(...streamingFrames) },
      notes: [
        ...(Object.keys(windowEnv).length ? [`token: the window ran with ${process.env.CHAT_BENCH_WEBKIT_ENV}`] : []),
        `token: ${LETTERS.length} replies of ${words} words, one per chunk, ${delayMs} ms apart, in one session; the first (which opens the session) is left out of the table; engine runtime ${info.runtime}`,
        ...perReply.map((line) => `token: ${line}`),
        ...(stale.length ? [`token: the window ran an interface older than ${stale.length} source file(s), e.g. ${stale[0]} (cmake --build ${process.env.BUILD_DIR ?? 'build'} --target corvina)`] : []),
      ],
    };
  } finally {
    await reader?.close();
    await world.stop();
  }
}
