// Attachment and reload benchmarks in the real desktop window: corvina under
// Xvfb through the desktop chat harness (WebKitGTK, real OpenCode, fake
// model). Prints figures, each beside a baseline measured in the same run;
// asserts nothing about time.
//
//   npm run bench:attach            (from app/; build corvina first)
//   ATTACH_BENCH_ONLY=downscale,send,reload   a subset
//   ATTACH_BENCH_RUNS=5                        repetitions of the downscale and send figures
//
// 1. downscale: a 4000 x 3000 PNG (about 3 MB) chosen in the composer, from
//    the chooser's "change" to its downscaled chip (the product's road: decode,
//    draw on an OffscreenCanvas, JPEG at 0.82, the chip rendered); beside it the
//    same work done by a bare page script with OffscreenCanvas (the floor) and
//    with a page <canvas> (the fallback road).
// 2. send: the largest attachment the composer takes (a PDF whose data URL is
//    just under 8 MiB) sent from the composer until OpenCode has stored the
//    prompt with it (the local engine's origin is one the page reaches
//    through the web view's own network stack); the same prompt without the
//    file is the baseline; and the same prompt posted through the host's
//    fetch by a page script. Peak memory: the highest resident size of the
//    page's web process and of the window's own process during each send
//    (sampled every 10 ms from /proc), and its rise above the size before.
// 3. reload: the agent writes a skill; from the moment its session is idle
//    (the change stamp's reload may start) until the chat has answered a new
//    prompt on the new engine; beside it a bare engine_stop + engine_start
//    until the new OpenCode answers the same prompt through its own API.
import fs from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const REPO = path.resolve(new URL('.', import.meta.url).pathname, '../../..');
const support = (file) => import(path.join(REPO, 'tests/desktop-chat/support', file));
const only = new Set((process.env.ATTACH_BENCH_ONLY ?? 'downscale,send,reload').split(',').map((s) => s.trim()));
const RUNS = Number(process.env.ATTACH_BENCH_RUNS ?? 5);
const rows = [];

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (v) => `${v.toFixed(0)} ms`;
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
const spread = (list) => `${ms(median(list))} (min ${ms(Math.min(...list))}, max ${ms(Math.max(...list))}, n=${list.length})`;

// The page-side downscale without the product around it: `offscreen` or `canvas`.
const BARE_DOWNSCALE = `const [road, done] = [arguments[0], arguments[arguments.length - 1]];
  (async () => {
    const file = window.__files['bench.png'];
    const start = performance.now();
    const bitmap = await createImageBitmap(file);
    const scale = 2048 / Math.max(bitmap.width, bitmap.height);
    const width = Math.round(bitmap.width * scale), height = Math.round(bitmap.height * scale);
    let blob;
    if (road === 'offscreen') {
      const canvas = new OffscreenCanvas(width, height);
      canvas.getContext('2d').drawImage(bitmap, 0, 0, width, height);
      blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.82 });
    } else {
      const canvas = document.createElement('canvas');
      canvas.width = width; canvas.height = height;
      canvas.getContext('2d').drawImage(bitmap, 0, 0, width, height);
      blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.82));
    }
    bitmap.close();
    done({ ms: performance.now() - start, bytes: blob.size });
  })().catch((e) => done({ error: String(e) }));`;

// From the chooser's change to the chip of `chip`, timed inside the page.
const CHOOSE_TO_CHIP = `const [name, chip, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
  const input = document.querySelector('[data-testid="composer-file-input"]');
  const selector = '[data-testid="composer-attachments"] [data-attachment-name="' + chip + '"]';
  const observer = new MutationObserver(() => {
    if (!document.querySelector(selector)) return;
    observer.disconnect();
    done(performance.now() - start);
  });
  observer.observe(document.body, { childList: true, subtree: true });
  const transfer = new DataTransfer();
  transfer.items.add(window.__files[name]);
  input.files = transfer.files;
  const start = performance.now();
  input.dispatchEvent(new Event('change', { bubbles: true }));`;

// The same prompt with the file, posted by a page script through the host's
// own fetch (the road of every origin the page may not reach itself); the
// local engine's origin is one the page reaches directly, so the composer's
// post takes the web view's network stack.
const HOST_FETCH_SEND = `const [url, auth, text, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
  (async () => {
    const file = window.__files['bench.pdf'];
    const toBase64 = (bytes) => { let s = ''; for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)); return btoa(s); };
    const start = performance.now();
    const dataUrl = 'data:application/pdf;base64,' + toBase64(new Uint8Array(await file.arrayBuffer()));
    const body = JSON.stringify({ parts: [{ type: 'text', text }, { type: 'file', url: dataUrl, filename: file.name, mime: file.type }], model: { providerID: 'fake', modelID: 'fake-model' } });
    const host = window.__CORVINA__.host;
    const { rid } = await host('http', 'fetch', { url, method: 'POST', headers: [['content-type', 'application/json'], ['authorization', auth]], body: toBase64(new TextEncoder().encode(body)) });
    const head = await host('http', 'fetch_send', { rid });
    await host('http', 'fetch_cancel_body', { rid }).catch(() => {});
    done({ ms: performance.now() - start, status: head.status });
  })().catch((e) => done({ error: String(e && e.message || e) }));`;

// Resident size now and the highest seen, of the processes `pids`, sampled until stopped.
function memorySampler(pids) {
  const rss = (pid) => {
    try {
      return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) * 1024;
    } catch {
      return 0;
    }
  };
  const before = Object.fromEntries(pids.map((pid) => [pid, rss(pid)]));
  const peak = { ...before };
  const timer = setInterval(() => {
    for (const pid of pids) peak[pid] = Math.max(peak[pid], rss(pid));
  }, 10);
  return {
    stop() {
      clearInterval(timer);
      for (const pid of pids) peak[pid] = Math.max(peak[pid], rss(pid));
      return Object.fromEntries(pids.map((pid) => [pid, { before: before[pid], peak: peak[pid] }]));
    },
  };
}

async function main() {
  const harness = await support('harness.mjs');
  const missing = harness.missingPrerequisite();
  if (missing) {
    console.log(`skipped: ${missing}`);
    return;
  }
  const road = await support('road.mjs');
  const { send } = await support('steps.mjs');
  const { makePageFile } = await support('attach-steps.mjs');
  const { noisyPng } = await support('images.mjs');
  const { processesUnder, commOf } = await support('processes.mjs');
  const { PLAIN_TEXT } = await import(path.join(REPO, 'tests/fake-model/scenarios.mjs'));

  const world = await harness.startWorld();
  try {
    const app = await world.launch();
    await road.signIn(world, app);
    await app.run("localStorage.setItem('tarnwell.engineRuntime', 'direct'); return true");
    const workspace = await road.createWorkspace(world, app);
    await road.waitConnected(app, workspace);
    let oc = await road.engineClient(app, workspace.folder);
    const removeChips = () =>
      app.run(`for (const b of document.querySelectorAll('[data-testid="composer-attachments"] button[aria-label^="移除附件"]')) b.click(); return true`);

    if (only.has('downscale')) {
      const png = noisyPng(4000, 3000);
      await makePageFile(app, { name: 'bench.png', type: 'image/png', bytes: png });
      const product = [];
      const offscreen = [];
      const canvas = [];
      let jpegBytes = 0;
      for (let i = 0; i < RUNS; i++) {
        product.push(await app.runAsync(CHOOSE_TO_CHIP, ['bench.png', 'bench.jpg']));
        await removeChips();
        const bare = await app.runAsync(BARE_DOWNSCALE, ['offscreen']);
        if (bare.error) throw new Error(bare.error);
        offscreen.push(bare.ms);
        jpegBytes = bare.bytes;
        const fallback = await app.runAsync(BARE_DOWNSCALE, ['canvas']);
        if (fallback.error) throw new Error(fallback.error);
        canvas.push(fallback.ms);
      }
      rows.push(['downscale 4000x3000 PNG', `composer: chooser change → chip (PNG ${mb(png.length)} → JPEG ${mb(jpegBytes)})`, spread(product), 'goal ≤ 300 ms']);
      rows.push(['downscale 4000x3000 PNG', 'baseline: bare OffscreenCanvas decode + draw + encode', spread(offscreen), '']);
      rows.push(['downscale 4000x3000 PNG', 'baseline: page <canvas> road', spread(canvas), '']);
    }

    if (only.has('send')) {
      // The largest file whose data URL stays within 8 MiB.
      const limit = 8 * 1024 * 1024;
      const size = Math.floor((limit - 512 - 'data:application/pdf;base64,'.length) / 4) * 3;
      await makePageFile(app, { name: 'bench.pdf', type: 'application/pdf', size, head: '%PDF-1.4\n' });
      const web = processesUnder(world.root).filter((pid) => commOf(pid).startsWith('WebKitWebProc'));
      const host = processesUnder(world.root).filter((pid) => commOf(pid) === 'corvina');
      const stored = async (sessionId, count) => {
        const list = await oc.messages(sessionId);
        return list.filter((m) => m.info.role === 'user').length >= count;
      };
      let sessionId = null;
      let prompts = 0;
      const withFile = [];
      const without = [];
      const peaks = [];
      for (let i = 0; i < RUNS; i++) {
        for (const attach of [true, false]) {
          if (attach) await app.runAsync(CHOOSE_TO_CHIP, ['bench.pdf', 'bench.pdf']);
          const sampler = attach ? memorySampler([...web, ...host]) : null;
          const start = performance.now();
          await send(app, `[scenario:plain delay=1] prompt ${prompts + 1}`);
          prompts += 1;
          sessionId ??= await road.waitForRouteSession(app);
          await app.waitFor(() => stored(sessionId, prompts), { what: 'the prompt stored by OpenCode', stepMs: 10, timeoutMs: 180_000 });
          (attach ? withFile : without).push(performance.now() - start);
          if (sampler) peaks.push(sampler.stop());
          await road.waitIdle(app, oc, sessionId);
        }
      }
      const file = (await oc.messages(sessionId)).find((m) => m.parts.some((p) => p.type === 'file'));
      if (!file) throw new Error('no prompt reached OpenCode with its file');
      // The host fetch road, into a session of its own.
      const info = (await app.invoke('engine_info', {})).ok;
      const auth = `Basic ${Buffer.from(`${info.opencodeUsername}:${info.opencodePassword}`).toString('base64')}`;
      const hostSession = await oc.request('/session', { method: 'POST', body: {} });
      const hostUrl = `${info.baseUrl}/session/${hostSession.id}/prompt_async?directory=${encodeURIComponent(workspace.folder)}`;
      const hostTimes = [];
      const hostPeaks = [];
      for (let i = 0; i < RUNS; i++) {
        const sampler = memorySampler([...web, ...host]);
        const start = performance.now();
        const posted = await app.runAsync(HOST_FETCH_SEND, [hostUrl, auth, `[scenario:plain delay=1] host ${i + 1}`]);
        if (posted.error || posted.status >= 300) throw new Error(`host fetch: ${posted.error ?? posted.status}`);
        await app.waitFor(() => stored(hostSession.id, i + 1), { what: 'the host-fetch prompt stored', stepMs: 10, timeoutMs: 60_000 });
        hostTimes.push(performance.now() - start);
        hostPeaks.push(sampler.stop());
        await road.waitIdle(app, oc, hostSession.id);
      }
      const growth = (list, pids) => median(list.map((p) => Math.max(...pids.map((pid) => p[pid].peak - p[pid].before))));
      const highest = (list, pids) => Math.max(...list.map((p) => Math.max(...pids.map((pid) => p[pid].peak))));
      const memory = (list) => `page ${mb(highest(list, web))} (+${mb(growth(list, web))}); window ${mb(highest(list, host))} (+${mb(growth(list, host))})`;
      const label = '8 MiB attachment → OpenCode';
      rows.push([label, `composer Enter → prompt stored (direct road), PDF of ${mb(size)}, data URL ${mb((size * 4) / 3)}`, spread(withFile), '']);
      rows.push([label, 'baseline: the same prompt without the file', spread(without), '']);
      rows.push([label, 'through the host fetch (page script) → prompt stored', spread(hostTimes), '']);
      rows.push([label, 'resident peak (median rise), composer send', memory(peaks), '']);
      rows.push([label, 'resident peak (median rise), host fetch send', memory(hostPeaks), '']);
    }

    if (only.has('reload')) {
      const engine = async () => (await app.invoke('engine_info', {})).ok;
      const before = await engine();
      await send(app, '[scenario:skill name=bench delay=20] save a skill');
      const sessionId = await road.waitForRouteSession(app);
      // The moment the session is idle, seen by polling OpenCode every 5 ms.
      await app.waitFor(async () => (await oc.statusOf(sessionId)) !== 'idle', { what: 'the skill run', stepMs: 5 }).catch(() => true);
      let idleAt = null;
      await app.waitFor(
        async () => {
          if ((await oc.statusOf(sessionId).catch(() => 'gone')) === 'busy') return false;
          idleAt = performance.now();
          return true;
        },
        { what: 'the skill run ending', stepMs: 5, timeoutMs: 60_000 },
      );
      const after = await app.waitFor(async () => {
        const now = await engine();
        return now.running && now.baseUrl && now.baseUrl !== before.baseUrl ? now : null;
      }, { what: 'the new engine', stepMs: 10, timeoutMs: 120_000 });
      const restartedAt = performance.now();
      await app.waitFor(() => app.run("return !document.body.innerText.includes('重新加载')"), { what: 'the banner gone', stepMs: 10, timeoutMs: 60_000 });
      const settledAt = performance.now();
      // Answers of OpenCode itself: the page mounts only the rows near its view.
      const answers = async () => (await oc.messages(sessionId)).filter((m) => m.info.role === 'assistant' && m.parts.some((p) => p.type === 'text' && p.text === PLAIN_TEXT)).length;
      oc = await road.engineClient(app, workspace.folder);
      const answered = await answers();
      await send(app, '[scenario:plain delay=1] after the reload');
      await app.waitFor(async () => (await answers()) > answered && (await app.run('return document.body.innerText.includes(arguments[0])', [PLAIN_TEXT])), {
        what: 'the answer after the reload',
        stepMs: 10,
        timeoutMs: 240_000,
      });
      const answeredAt = performance.now();
      rows.push(['reload', 'session idle → chat answered on the new engine', ms(answeredAt - idleAt), '']);
      rows.push(['reload', '  of which: idle → new engine reported; → banner gone; → answer shown', `${ms(restartedAt - idleAt)}; ${ms(settledAt - restartedAt)}; ${ms(answeredAt - settledAt)}`, '']);

      // Baseline: the bare commands, then the new OpenCode answering the same prompt itself.
      const start = performance.now();
      const stopped = await app.invoke('engine_stop', {});
      if (stopped.err) throw new Error(stopped.err);
      const started = await app.invoke('engine_start', { projectDir: workspace.folder, preferSidecar: true, runtime: 'direct', workspacePaths: [workspace.folder] });
      if (started.err) throw new Error(started.err);
      const commandsAt = performance.now();
      oc = await road.engineClient(app, workspace.folder);
      const bare = await oc.request('/session', { method: 'POST', body: {} });
      await oc.request(`/session/${bare.id}/prompt_async`, {
        method: 'POST',
        body: { parts: [{ type: 'text', text: '[scenario:plain delay=1] after a bare restart' }], model: { providerID: 'fake', modelID: 'fake-model' } },
      });
      await app.waitFor(
        async () => (await oc.messages(bare.id)).some((m) => m.info.role === 'assistant' && m.parts.some((p) => p.type === 'text' && p.text === PLAIN_TEXT)),
        { what: 'the answer after the bare restart', stepMs: 10, timeoutMs: 240_000 },
      );
      const bareAt = performance.now();
      rows.push(['reload', 'baseline: engine_stop + engine_start → answer from the new OpenCode', ms(bareAt - start), '']);
      rows.push(['reload', '  of which: the two commands; → answer', `${ms(commandsAt - start)}; ${ms(bareAt - commandsAt)}`, '']);
    }
  } finally {
    // What was measured is printed even when a later part failed.
    const widths = [0, 1, 2, 3].map((i) => Math.max(...rows.map((r) => String(r[i]).length), 4));
    console.log('');
    for (const row of rows) console.log(row.map((cell, i) => String(cell).padEnd(widths[i])).join('  '));
    await world.stop();
  }
}

await main();
