// Elements per timeline row in WebKitGTK and in Chromium, from the same page
// (the baseline timeline, every row mounted): the totals, and each row whose
// count differs with the tags that make the difference. Prints figures only.
//
//   node bench/chat/row-elements.mjs [messages=200]      (from app/)
import fs from 'node:fs';
import { buildPage, serve } from './build-page.mjs';
import { withChromium } from './browser-bench.mjs';
import { webkitMissing, withWebKit } from './webkit.mjs';

const messages = Number(process.argv[2] ?? 200);
const missing = webkitMissing();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const { outDir, page } = await buildPage({ baseline: true });
const server = await serve(outDir);
const url = `${server.url}/${page}?messages=${messages}&mode=stream`;
const seen = {};
try {
  for (const [engine, run] of [['Chromium', withChromium], ['WebKitGTK', withWebKit]]) {
    await run(async (browser) => {
      const p = await browser.newPage();
      await p.goto(url);
      await p.evaluate(async () => {
        for (let i = 0; i < 1200 && !window.__chatBench; i++) await new Promise((resolve) => setTimeout(resolve, 100));
      });
      const load = await p.evaluate(() => window.__chatBench.ready);
      seen[engine] = { load, rows: await p.evaluate(() => window.__chatBench.rowElements()) };
      await p.close();
    });
  }
} finally {
  await server.close();
  fs.rmSync(outDir, { recursive: true, force: true });
}
const [a, b] = [seen.Chromium, seen.WebKitGTK];
const sum = (rows) => Object.values(rows).reduce((n, row) => n + row.elements, 0);
console.log(`${messages} messages, every row mounted`);
console.log(`Chromium: ${a.load.domNodes} elements in the page, ${sum(a.rows)} in ${Object.keys(a.rows).length} rows`);
console.log(`WebKitGTK: ${b.load.domNodes} elements in the page, ${sum(b.rows)} in ${Object.keys(b.rows).length} rows`);
const differing = Object.keys(a.rows).filter((id) => a.rows[id].elements !== b.rows[id]?.elements);
console.log(`rows with different counts: ${differing.length}`);
for (const id of differing.slice(0, 10)) {
  const [x, y] = [a.rows[id], b.rows[id] ?? { elements: 0, tags: {} }];
  const tags = [...new Set([...Object.keys(x.tags), ...Object.keys(y.tags)])].filter((t) => x.tags[t] !== y.tags[t]);
  console.log(`  ${id}: ${x.elements} / ${y.elements}  ${tags.map((t) => `${t} ${x.tags[t] ?? 0}/${y.tags[t] ?? 0}`).join(', ')}`);
}
