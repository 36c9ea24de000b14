// Builds the chat bench page with Vite into a temporary folder and serves it
// on loopback. React's profiling build stands in for the production one so
// <Profiler> reports; the timeline's row modules are swapped for wrappers that
// put a <Profiler> around each row (profiled-*.tsx). The baseline page also
// swaps the timeline for the one before virtualisation (baseline-message-list.tsx).
// The same build holds the bare page (bare.html): plain DOM without React.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const APP = path.resolve(HERE, '../..');

// The row modules and the wrappers that stand in for them.
export const ROW_SWAPS = [
  ['src/messages/timeline/message-row.tsx', 'bench/chat/profiled-message-row.tsx'],
  ['src/messages/timeline/steps-cluster-row.tsx', 'bench/chat/profiled-cluster-row.tsx'],
].map(([target, wrapper]) => ({ target: path.join(APP, target), wrapper: path.join(APP, wrapper) }));

// Redirects imports of each target (an absolute file) to its wrapper, except from the wrapper itself.
function swapModules(swaps, hits) {
  return {
    name: 'chat-bench-swap-modules',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      if (!importer || swaps.some((swap) => swap.wrapper === importer || swap.wrapper === source)) return null;
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      const swap = swaps.find((candidate) => candidate.target === resolved?.id);
      if (swap) hits.add(swap.target);
      return swap?.wrapper ?? null;
    },
  };
}

// The baseline page: the timeline as it was before it mounted only the rows near the view.
export const BASELINE_SWAP = { target: path.join(APP, 'src/messages/timeline/chat-message-list.tsx'), wrapper: path.join(HERE, 'baseline-message-list.tsx') };

export async function buildPage({ swaps = ROW_SWAPS, baseline = false, minify = true } = {}) {
  if (baseline) swaps = [...swaps, BASELINE_SWAP];
  const { build } = await import('vite');
  const react = (await import('@vitejs/plugin-react')).default;
  const tailwindcss = (await import('@tailwindcss/vite')).default;
  const hits = new Set();
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'chat-bench-page-'));
  const aliases = [
    { find: /^react-dom\/client$/, replacement: 'react-dom/profiling' },
    { find: '@', replacement: path.join(APP, 'src') },
  ];
  await build({
    configFile: false,
    root: APP,
    base: './',
    logLevel: 'error',
    mode: 'production',
    plugins: [swapModules(swaps, hits), react(), tailwindcss()],
    resolve: { alias: aliases },
    worker: { format: 'es' },
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      minify,
      reportCompressedSize: false,
      chunkSizeWarningLimit: 100_000,
      rollupOptions: { input: { index: path.join(HERE, 'index.html'), bare: path.join(HERE, 'bare.html') } },
    },
  });
  const unprofiled = swaps.filter((swap) => !hits.has(swap.target)).map((swap) => path.relative(APP, swap.target));
  return { outDir, page: 'bench/chat/index.html', barePage: 'bench/chat/bare.html', unprofiled };
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.json': 'application/json' };

/** Serves `dir` on 127.0.0.1; resolves with { url, close() }. */
export function serve(dir) {
  const server = http.createServer((req, res) => {
    const file = path.join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((done) => server.close(done)) }),
    ),
  );
}
