#!/usr/bin/env node
// Prints the size of what the first frame loads: the page's entry script (the
// sign-in and what every screen needs), its static imports and stylesheet,
// raw and gzip; then what a signed-in start adds: the workbench chunk
// (app-routes) and the "/" screen chunk.
// Builds into a temporary folder first; prints figures, fails on nothing.
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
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
  const keyOf = (suffix) => Object.keys(manifest).find((key) => key.endsWith(suffix));
  const signedIn = new Set(collect(entryKey));
  collect(keyOf('app-routes.tsx'), signedIn);
  const routeFiles = filesOf(collect(keyOf('session-index-screen.tsx'), signedIn));
  const sum = (files, ext) => files.filter((f) => f.endsWith(ext)).reduce((total, f) => total + gz(f), 0);
  const raw = (files, ext) => files.filter((f) => f.endsWith(ext)).reduce((total, f) => total + statSync(join(outDir, f)).size, 0);
  const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
  const all = Object.values(manifest).filter((c) => c.file.endsWith('.js')).map((c) => c.file);
  console.log('Initial load of the first frame (the sign-in): raw, gzip level 9');
  console.log(`  entry JS   ${kb(raw(entryFiles, '.js'))} raw, ${kb(sum(entryFiles, '.js'))} gzip (of ${kb(raw(all, '.js'))} raw JS in the build)`);
  console.log(`  entry CSS  ${kb(raw(entryFiles, '.css'))} raw, ${kb(sum(entryFiles, '.css'))} gzip`);
  console.log('Signed-in start: entry + workbench chunk + "/" screen (gzip)');
  console.log(`  with "/" screen chunk: JS ${kb(sum(routeFiles, '.js'))}, CSS ${kb(sum(routeFiles, '.css'))}, total ${kb(sum(routeFiles, '.js') + sum(routeFiles, '.css'))} (goal ≤ 400 KB)`);
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
