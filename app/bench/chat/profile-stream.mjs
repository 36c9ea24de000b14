// A CPU profile of the bench page in Chromium (unminified build), to find
// where the time of a streaming reply or of the first render goes. Writes the
// profile (open it in a browser's developer tools) and prints the functions
// with the most time of their own. Prints figures; asserts nothing.
//
//   node bench/chat/profile-stream.mjs [messages=5000] [seconds=4] [stream|first|load]
//     stream: while a reply streams at 60 deltas/s for `seconds`
//     first:  from the page's start to the first row in the page
//     load:   from the page's start until it is ready (markdown drawn, frames steady)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { buildPage, serve } from './build-page.mjs';

const messages = Number(process.argv[2] ?? 5000);
const seconds = Number(process.argv[3] ?? 4);
const mode = process.argv[4] ?? 'stream';
const { outDir, page: pagePath } = await buildPage({ minify: false });
const server = await serve(outDir);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  if (mode !== 'stream') await cdp.send('Profiler.start');
  await page.goto(`${server.url}/${pagePath}?messages=${messages}&mode=stream`);
  let profile = null;
  if (mode === 'first') {
    await page.waitForFunction(() => document.querySelector('[data-message-id]'), null, { timeout: 120_000, polling: 'raf' });
    profile = (await cdp.send('Profiler.stop')).profile;
  }
  await page.waitForFunction(() => window.__chatBench, null, { timeout: 120_000 });
  console.log('load', await page.evaluate(() => window.__chatBench.ready));
  if (mode === 'load') profile = (await cdp.send('Profiler.stop')).profile;
  if (mode === 'stream') {
    await page.evaluate(() => window.__chatBench.prepareStream());
    await cdp.send('Profiler.start');
    const run = await page.evaluate((s) => window.__chatBench.runStream({ seconds: s, hz: 60 }), seconds);
    profile = (await cdp.send('Profiler.stop')).profile;
    console.log(`frames ${run.frames.length}, frame p95 ${p95(run.frames).toFixed(1)} ms, list commit p95 ${p95(run.listCommits).toFixed(1)} ms, fold p95 ${p95(run.foldMs).toFixed(1)} ms`);
  }
  const file = path.join(os.tmpdir(), `chat-bench-${mode}-${messages}.cpuprofile`);
  fs.writeFileSync(file, JSON.stringify(profile));
  console.log(`profile: ${file}`);
  // Self time by function.
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const self = new Map();
  profile.samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0));
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  for (const [key, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(`${(us / 1000).toFixed(1).padStart(8)} ms ${((100 * us) / total).toFixed(1).padStart(5)} %  ${key}`);
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(outDir, { recursive: true, force: true });
}
