import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';

import { repoRoot, startAccountService, startStaticServer } from './support/servers';

declare module 'vitest' {
  export interface ProvidedContext {
    appUrl: string;
    accountUrl: string;
  }
}

/** Builds the interface against a fresh account stand-in and serves it for every browser test. */
export default async function setup(project: TestProject) {
  const account = await startAccountService();
  const outDir = await mkdtemp(join(tmpdir(), 'corvina-e2e-dist-'));
  const accountPort = new URL(account.url).port;
  process.env.VITE_TARNWELL_AUTH_SERVICE_URL = account.url;
  process.env.VITE_TARNWELL_ADMIN_URL = `http://127.0.0.1:${Number(accountPort) + 1}`;
  await build({ root: join(repoRoot, 'app'), logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  const app = await startStaticServer(outDir, [account.url]);
  project.provide('appUrl', app.url);
  project.provide('accountUrl', account.url);
  return async () => {
    await app.stop();
    await account.stop();
    await rm(outDir, { recursive: true, force: true });
  };
}
