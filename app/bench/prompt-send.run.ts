// Benchmark: how long submitComposerPrompt takes before its post returns,
// against the real OpenCode with its full provider catalogue, and how much of
// that is the provider list. Prints figures; asserts nothing about time.
//
//   npm run bench:prompt
import fs from 'node:fs';
import path from 'node:path';
import { QueryClient } from '@tanstack/react-query';
import { afterAll, beforeAll, expect, it } from 'vitest';

import { createOpencodeApiClient, unwrapSdkResult } from '@/clients/opencode/client';
import { createOpencodeSession } from '@/clients/prompts/session-actions';
import { submitComposerPrompt } from '@/clients/prompts/submit';
import type { WorkspaceConnection } from '@/clients/workspace-connection';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 8);
const repo = path.resolve(new URL('.', import.meta.url).pathname, '../..');
let fake: { url: string; close(): Promise<void> };
let oc: { baseUrl: string; username: string; password: string; projectDir: string; request(p: string, init?: RequestInit): Promise<Response>; stop(): Promise<void> };
let connection: WorkspaceConnection;
let firstListingMs = 0;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p90 = (values: number[]) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.9))];
const ms = (value: number) => `${value.toFixed(1)} ms`;

async function timed(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

beforeAll(async () => {
  const { startFakeModel } = await import(/* @vite-ignore */ path.join(repo, 'tests/fake-model/server.mjs'));
  const { startOpencode, findOpencodeBin } = await import(/* @vite-ignore */ path.join(repo, 'tests/fake-model/opencode-harness.mjs'));
  fake = await startFakeModel({ chunkDelayMs: 0 });
  oc = await startOpencode({ opencodeBin: findOpencodeBin(repo), fakeModelUrl: fake.url });
  // The whole provider catalogue, as a user without a provider filter sees it.
  const file = path.join(oc.projectDir, 'opencode.json');
  const config = JSON.parse(fs.readFileSync(file, 'utf8'));
  delete config.enabled_providers;
  fs.writeFileSync(file, JSON.stringify(config, null, 2));
  await oc.request(`/instance/dispose?directory=${encodeURIComponent(oc.projectDir)}`, { method: 'POST' });
  // The first listing after a reload builds the catalogue; do it once outside the clients' deadline.
  const first = performance.now();
  await (await oc.request(`/provider?directory=${encodeURIComponent(oc.projectDir)}`)).text();
  firstListingMs = performance.now() - first;
  connection = {
    workspace: { id: 'bench', workspaceType: 'local', path: oc.projectDir },
    baseUrl: oc.baseUrl,
    directory: oc.projectDir,
    auth: { username: oc.username, password: oc.password },
  };
}, 120_000);

afterAll(async () => {
  await oc?.stop();
  await fake?.close();
});

it('prints the time to send a prompt', async () => {
  const client = createOpencodeApiClient(connection.baseUrl, connection.directory, connection.auth);
  const listing = await client.provider.list({ directory: oc.projectDir });
  const bytes = JSON.stringify(unwrapSdkResult(listing)).length;
  const providerTimes: number[] = [];
  const configTimes: number[] = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    providerTimes.push(await timed(() => client.provider.list({ directory: oc.projectDir })));
    configTimes.push(await timed(() => client.config.get({ directory: oc.projectDir })));
  }

  const sessions: string[] = [];
  for (let i = 0; i < ROUNDS * 2 + 2; i += 1) sessions.push(((await createOpencodeSession(connection)) as { id: string }).id);

  const uncached: number[] = [];
  const cached: number[] = [];
  const queryClient = new QueryClient();
  await submitComposerPrompt(connection, sessions.pop()!, { text: 'warm up [scenario:plain]' });
  await submitComposerPrompt(connection, sessions.pop()!, { text: 'warm up [scenario:plain]' }, {}, { queryClient });
  // Each series runs on its own, so one series' background work does not slow the other.
  for (let i = 0; i < ROUNDS; i += 1) {
    cached.push(await timed(() => submitComposerPrompt(connection, sessions.pop()!, { text: `round ${i} [scenario:plain]` }, {}, { queryClient })));
  }
  for (let i = 0; i < ROUNDS; i += 1) {
    uncached.push(await timed(() => submitComposerPrompt(connection, sessions.pop()!, { text: `round ${i} [scenario:plain]` })));
  }

  const lines = [
    `provider list: ${(bytes / 1_000_000).toFixed(2)} MB of JSON, ${(listing.data as { all: unknown[] }).all.length} providers`,
    `first provider listing after a reload: ${ms(firstListingMs)}`,
    `provider.list alone: median ${ms(median(providerTimes))}, p90 ${ms(p90(providerTimes))}`,
    `config.get alone:    median ${ms(median(configTimes))}, p90 ${ms(p90(configTimes))}`,
    `send, reading config and providers each time: median ${ms(median(uncached))}, p90 ${ms(p90(uncached))}`,
    `send, reusing fresh cached data:              median ${ms(median(cached))}, p90 ${ms(p90(cached))}`,
    `rounds: ${ROUNDS}`,
  ];
  console.log(`\n${lines.join('\n')}\n`);
  expect(uncached).toHaveLength(ROUNDS);
}, 600_000);
