import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The prompt-send benchmark: a script run by Vitest that prints figures.
export default defineConfig({
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  test: { environment: 'node', include: ['bench/prompt-send.run.ts'], testTimeout: 600_000, hookTimeout: 120_000 },
});
