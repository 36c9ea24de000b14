// @vitest-environment node
// The admin market against the admin console stand-in, installing into a
// recording Tarnwell server.
import type { Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { startRecordingServer, type RecordingServer } from '@/test/recording-server';
import { adminFetchJson, adminSkillMarketQuery, installMarketSkill, loadAdminSchedulerTemplates, readMarketSkillContent } from './market';

const companions = new URL('../../../../companions/account-service/', import.meta.url).pathname;

let admin: Server;
let adminUrl: string;
let token: string;
let tarnwell: RecordingServer;
// The admin console's own templates, read from its module.
let schedulerTemplates: { name: string }[] = [];
const skills = [
  { id: 'ok', slug: 'release-notes', name: 'Release notes', files: [{ path: ' SKILL.md ', content: '# notes' }, { path: 'nested\\deep\\SKILL.md', content: 'deep' }] },
  { id: 'blank', name: 'Blank', files: [{ path: '  ', content: 'x' }] },
  { id: 'escape', slug: 'escape', name: 'Escape', files: [{ path: '../../.bashrc', content: 'x' }] },
  { id: 'badname', slug: '../up', name: 'Bad', files: [{ path: 'SKILL.md', content: 'x' }] },
  { id: 'nested', slug: 'nested', name: 'Nested', files: [{ path: 'nested\\SKILL.md', content: 'nested text' }] },
];

beforeAll(async () => {
  const statePath = `${companions}state.mjs`;
  const adminPath = `${companions}admin.mjs`;
  const { AccountState } = await import(/* @vite-ignore */ statePath);
  const { createAdminConsole, SCHEDULER_TEMPLATES } = await import(/* @vite-ignore */ adminPath);
  schedulerTemplates = SCHEDULER_TEMPLATES;
  const state = new AccountState(null);
  const user = state.upsertUser({ displayName: 'Tester', phone: '', email: 't@example.test' });
  token = state.openSession(user.id, 'instance-1');
  admin = createAdminConsole({ state, skills });
  await new Promise<void>((resolve) => admin.listen(0, '127.0.0.1', resolve));
  adminUrl = `http://127.0.0.1:${(admin.address() as AddressInfo).port}`;
  tarnwell = await startRecordingServer(() => ({ json: { ok: true, name: 'release-notes' } }));
});
afterAll(async () => {
  await tarnwell.stop();
  await new Promise((resolve) => admin.close(resolve));
});
beforeEach(() => {
  tarnwell.requests.length = 0;
});

const scope = () => ({ baseUrl: tarnwell.url, token: 'client', workspaceId: 'ws 1', source: 'local' as const });

describe('admin market', () => {
  it('lists market skills while signed in and refuses when signed out', async () => {
    const items = await (adminSkillMarketQuery(adminUrl, token).queryFn as () => Promise<Array<{ id: string }>>)();
    expect(items.map((item) => item.id)).toEqual(skills.map((skill) => skill.id));
    expect(JSON.stringify(items)).not.toContain('# notes');
    expect(adminSkillMarketQuery(adminUrl, ' ').enabled).toBe(false);
    await expect(adminFetchJson(adminUrl, '', '/api/open/skills')).rejects.toThrow('Sign in to access the Admin skill market.');
    await expect(adminFetchJson(adminUrl, 'wrong', '/api/open/skills')).rejects.toThrow('Sign in to access the Admin skill market.');
    await expect(adminFetchJson(adminUrl, token, '/api/open/nothing')).rejects.toThrow('Admin skill market request failed (404).');
  });

  it('loads scheduler templates, or none when signed out', async () => {
    const templates = await loadAdminSchedulerTemplates(adminUrl, token);
    expect(schedulerTemplates.length).toBeGreaterThan(0);
    expect(templates.map((item) => (item as { name: string }).name)).toEqual(schedulerTemplates.map((item) => item.name));
    await expect(loadAdminSchedulerTemplates('', token)).resolves.toEqual([]);
    await expect(loadAdminSchedulerTemplates(adminUrl, 'wrong')).rejects.toThrow('Sign in to load Admin scheduler templates.');
  });

  it('installs a market skill as a bundle and records the install', async () => {
    const result = await installMarketSkill(scope(), adminUrl, token, { id: 'ok', slug: 'x', name: 'Release notes' });
    expect(result).toEqual({ ok: true, name: 'release-notes' });
    expect(tarnwell.requests).toHaveLength(1);
    expect(tarnwell.last().rawPath).toBe('/workspace/ws%201/skills');
    expect(tarnwell.last().body).toEqual({
      name: 'release-notes',
      files: [
        { path: 'SKILL.md', content: '# notes' },
        { path: 'nested\\deep\\SKILL.md', content: 'deep' },
      ],
      replace: true,
    });
    expect((admin as Server & { installs: Map<string, number> }).installs.get('ok')).toBe(1);
  });

  it.each([
    ['only blank paths', { id: 'blank', name: 'Blank' }, 'Skill Blank does not include installable files.'],
    ['a path leaving the skill folder', { id: 'escape', name: 'Escape' }, 'Skill file path "../../.bashrc" leaves its folder.'],
    ['a name with separators', { id: 'badname', name: 'Bad' }, 'Skill name "../up" contains a path separator.'],
  ])('refuses %s before anything reaches the workspace', async (_label, skill, message) => {
    await expect(installMarketSkill(scope(), adminUrl, token, skill)).rejects.toThrow(message);
    expect(tarnwell.requests).toHaveLength(0);
  });

  it('still reports an install whose record fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const realFetch = globalThis.fetch;
    vi.stubGlobal('fetch', (input: string, init?: RequestInit) =>
      String(input).endsWith('/install') ? Promise.resolve(new Response('{}', { status: 500 })) : realFetch(input, init),
    );
    try {
      await expect(installMarketSkill(scope(), adminUrl, token, { id: 'nested', name: 'Nested' })).resolves.toEqual({ ok: true, name: 'release-notes' });
      expect(warn).toHaveBeenCalledWith('[skill-market] Failed to record install:', expect.any(Error));
    } finally {
      vi.unstubAllGlobals();
      warn.mockRestore();
    }
  });

  it('reads SKILL.md written with backslashes', async () => {
    await expect(readMarketSkillContent(adminUrl, token, 'nested')).resolves.toBe('nested text');
    await expect(readMarketSkillContent(adminUrl, token, 'blank')).rejects.toThrow('技能内容不存在。');
  });

  it('answers the page of a loopback origin with CORS headers', async () => {
    const preflight = await fetch(`${adminUrl}/api/open/skills`, { method: 'OPTIONS', headers: { Origin: 'http://127.0.0.1:5173' } });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get('access-control-allow-origin')).toBe('http://127.0.0.1:5173');
    expect(preflight.headers.get('access-control-allow-headers')).toContain('Authorization');
    const foreign = await fetch(`${adminUrl}/api/open/skills`, { headers: { Origin: 'https://evil.example', Authorization: `Bearer ${token}` } });
    expect(foreign.headers.get('access-control-allow-origin')).toBeNull();
  });
});
