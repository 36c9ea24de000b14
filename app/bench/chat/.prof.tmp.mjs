import { buildPage, serve } from '/work/wt-speed14ui/app/bench/chat/build-page.mjs';
import { chromium } from '/work/wt-speed14ui/app/node_modules/playwright-core/index.mjs';
import fs from 'node:fs';
const { outDir, page } = await buildPage();
const server = await serve(outDir);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
const p = await browser.newPage({ viewport: { width: 1280, height: 900 } });
const cdp = await p.context().newCDPSession(p);
await cdp.send('Profiler.enable');
await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
const phase = process.argv[2] ?? 'load';
if (phase === 'load') await cdp.send('Profiler.start');
await p.goto(`${server.url}/${page}?messages=1000&mode=stream`);
await p.waitForFunction(() => window.__chatBench, null, { timeout: 60000 });
const ready = await p.evaluate(() => window.__chatBench.ready);
if (phase === 'stream') { await p.evaluate(() => window.__chatBench.prepareStream()); await cdp.send('Profiler.start'); await p.evaluate(() => window.__chatBench.runStream({ seconds: 4, hz: 60 })); }
const { profile } = await cdp.send('Profiler.stop');
// self time by function
const self = new Map(); const byId = new Map(profile.nodes.map((n) => [n.id, n]));
const dt = profile.timeDeltas; const counts = new Map();
profile.samples.forEach((id, i) => counts.set(id, (counts.get(id) ?? 0) + (dt[i] ?? 0)));
for (const [id, t] of counts) { const n = byId.get(id); const k = `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}:${n.callFrame.columnNumber}`; self.set(k, (self.get(k) ?? 0) + t); }
console.log('ready', ready);
for (const [k, t] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log((t / 1000).toFixed(1).padStart(8), k);
// keep the sourcemap-less bundle for lookups
fs.cpSync(outDir, '/tmp/wk/out', { recursive: true });
await browser.close(); await server.close();
