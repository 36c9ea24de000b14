import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  server: { port: 5173, strictPort: true },
  // The code highlighter's worker loads each grammar as its own chunk.
  worker: { format: 'es' },
  build: {
    target: 'es2022',
    // The desktop host serves these files from its own origin; no inline
    // scripts, so the page's content security policy can stay strict.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // Deadlines only bound a failure: on a busy two-core machine a component
    // test can take many times its usual time.
    testTimeout: 60_000,
  },
});
