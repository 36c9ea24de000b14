import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The service clients against the real OpenCode and the fake model server.
export default defineConfig({
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  test: {
    environment: 'node',
    include: ['src/**/*.integration.ts'],
    testTimeout: 90_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
