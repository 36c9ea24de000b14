import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The stream-folding benchmark beside its code, for the chat bench run.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  resolve: { alias: { '@': fileURLToPath(new URL('../../src', import.meta.url)) } },
  test: { environment: 'node', include: [], benchmark: { include: ['src/workspace/events/fold.bench.ts'] } },
});
