// Runs the stream-folding benchmark (src/workspace/events/fold.bench.ts) under
// Vitest and reads its figures back: one iteration folds 10,000 events in one flush.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { APP } from './build-page.mjs';

export async function foldBench() {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'chat-bench-fold-')), 'fold.json');
  const code = await new Promise((resolve) => {
    const child = spawn(
      process.execPath,
      [path.join(APP, 'node_modules/vitest/vitest.mjs'), 'bench', '--run', '--config', 'bench/chat/vitest.fold.config.ts', '--outputJson', out],
      { cwd: APP, stdio: ['ignore', 'inherit', 'inherit'] },
    );
    child.once('exit', resolve);
  });
  if (code !== 0 || !fs.existsSync(out)) throw new Error(`the fold benchmark exited with ${code}`);
  const report = JSON.parse(fs.readFileSync(out, 'utf8'));
  fs.rmSync(path.dirname(out), { recursive: true, force: true });
  return report.files.flatMap((file) => file.groups.flatMap((group) => group.benchmarks)).map((b) => ({ name: b.name, mean: b.mean, p99: b.p99, samples: b.sampleCount ?? b.samples?.length }));
}
