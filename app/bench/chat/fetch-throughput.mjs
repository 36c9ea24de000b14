// A 100 MB body fetched by a page in WebKitGTK (MiniBrowser through
// WebKitWebDriver, the engine of the desktop window) from a loopback server,
// read the way the interface reads it, with the request's cache mode as the
// interface's direct engine fetch sends it ('no-store') and as a bare page
// sends it ('default'). Same-origin and cross-origin (CORS) side by side, the
// body read through a stream reader, as one ArrayBuffer and as a Blob.
// Prints figures; asserts nothing.
//
//   node bench/chat/fetch-throughput.mjs [megabytes=100] [rounds=2]
import http from 'node:http';
import { withWebKit, webkitMissing } from './webkit.mjs';

const megabytes = Number(process.argv[2] ?? 100);
const rounds = Number(process.argv[3] ?? 2);
const block = Buffer.alloc(1024 * 1024, 'x');

function server() {
  const s = http.createServer((req, res) => {
    const cors = { 'Access-Control-Allow-Origin': '*' };
    if (req.url.startsWith('/big')) {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/octet-stream', 'Content-Length': String(megabytes * block.length) });
      let sent = 0;
      const pump = () => {
        while (sent < megabytes) {
          sent += 1;
          if (!res.write(block)) return void res.once('drain', pump);
        }
        res.end();
      };
      return pump();
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>fetch</title><p>fetch');
  });
  return new Promise((resolve) => s.listen(0, '127.0.0.1', () => resolve({ s, url: `http://127.0.0.1:${s.address().port}` })));
}

async function read({ url, cache, how }) {
  const t0 = performance.now();
  const response = await fetch(url, { cache });
  if (how !== 'reader') {
    const body = how === 'blob' ? await response.blob() : await response.arrayBuffer();
    return { bytes: body.size ?? body.byteLength, chunks: 1, ms: performance.now() - t0 };
  }
  const reader = response.body.getReader();
  let bytes = 0;
  let chunks = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    bytes += value.length;
    chunks += 1;
  }
  return { bytes, chunks, ms: performance.now() - t0 };
}

if (webkitMissing()) {
  console.log(`skipped: ${webkitMissing()}`);
  process.exit(0);
}
const [page, other] = [await server(), await server()];
try {
  await withWebKit(async (browser) => {
    const tab = await browser.newPage();
    await tab.goto(`${page.url}/`);
    console.log(`throughput of a ${megabytes} MB body in WebKitGTK (MiniBrowser), ${rounds} rounds each`);
    for (const [label, base] of [['same origin ', page.url], ['cross origin', other.url]]) {
      for (const cache of ['default', 'no-store']) {
        for (const how of ['reader', 'arrayBuffer', 'blob']) {
          const figures = [];
          for (let i = 0; i < rounds; i++) {
            const r = await tab.evaluate(read, { url: `${base}/big?${label.trim()}-${cache}-${how}-${i}`, cache, how });
            figures.push(`${(r.bytes / 1048576 / (r.ms / 1000)).toFixed(0)} MB/s${how === 'reader' ? ` (${r.chunks} chunks)` : ''}`);
          }
          console.log(`  ${label}  cache: ${cache.padEnd(8)}  read by ${how.padEnd(11)}  ${figures.join(', ')}`);
        }
      }
    }
    await tab.close();
  });
} finally {
  page.s.close();
  other.s.close();
}
