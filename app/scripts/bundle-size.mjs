#!/usr/bin/env node
// Prints the gzip size of what the first route loads: the page's entry script,
// its static imports and stylesheet, then the same plus the "/" screen chunk.
// Builds into a temporary folder first; prints figures, fails on nothing.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { build } from 'vite';

const outDir = mkdtempSync(join(tmpdir(), 'corvina-bundle-'));
try {
  await build({ logLevel: 'error', build: { outDir, emptyOutDir: true, manifest: true } });
  const manifest = JSON.parse(readFileSync(join(outDir, '.vite/manifest.json'), 'utf8'));
  const gz = (file) => gzipSync(readFileSync(join(outDir, file)), { level: 9 }).length;
  const collect = (key, seen = new Set()) => {
    const chunk = manifest[key];
    if (!chunk || seen.has(key)) return seen;
    seen.add(key);
    for (const imported of chunk.imports ?? []) collect(imported, seen);
    return seen;
  };
  const filesOf = (keys) => {
    const files = new Set();
    for (const key of keys) {
      files.add(manifest[key].file);
      for (const css of manifest[key].css ?? []) files.add(css);
    }
    return [...files];
  };
  const entryKey = Object.keys(manifest).find((key) => manifest[key].isEntry);
  const entryFiles = filesOf(collect(entryKey));
  const routeKey = Object.keys(manifest).find((key) => key.endsWith('session-index-screen.tsx'));
  const routeFiles = filesOf(collect(routeKey, new Set(collect(entryKey))));
  const sum = (files, ext) => files.filter((f) => f.endsWith(ext)).reduce((total, f) => total + gz(f), 0);
  const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
  console.log('Initial load of the first route (gzip, level 9)');
  console.log(`  entry JS   ${kb(sum(entryFiles, '.js'))}`);
  console.log(`  entry CSS  ${kb(sum(entryFiles, '.css'))}`);
  console.log(`  with "/" screen chunk: JS ${kb(sum(routeFiles, '.js'))}, CSS ${kb(sum(routeFiles, '.css'))}, total ${kb(sum(routeFiles, '.js') + sum(routeFiles, '.css'))} (goal ≤ 400 KB)`);
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
