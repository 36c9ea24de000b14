// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startRecordingServer, type RecordingServer } from '@/test/recording-server';
import { createTarnwellServerClient } from '../server/client';
import { buildSkillsSetBundle, buildWorkspaceProfileBundle, bundleImportPayload, describeBundle, fetchBundleFromUrl, parseBundlePayload } from './bundles';
import { classifyBundleUrl, dedupeBundleRequests, normalizeBundleIntent, parseImportBundleLink, stripBundleLinkParams } from './links';

const skill = { schemaVersion: 1, type: 'skill', name: 'release-notes', content: '# notes', description: 'Drafts notes', trigger: 5 };

describe('parseBundlePayload', () => {
  it.each([
    ['not an object', [1], 'Invalid bundle payload.'],
    ['another schema', { schemaVersion: '1', type: 'skill' }, 'Unsupported bundle schema version.'],
    ['a skill without content', { ...skill, content: '' }, 'Invalid skill bundle payload.'],
    ['an empty skills set', { schemaVersion: 1, type: 'skills-set', skills: [{ name: 'x' }] }, 'Skills set bundle has no importable skills.'],
    ['a profile without workspace', { schemaVersion: 1, type: 'workspace-profile' }, 'Workspace profile bundle is missing workspace payload.'],
    ['an unknown type', { schemaVersion: 1, type: 'theme' }, 'Unsupported bundle type: theme'],
    ['no type', { schemaVersion: 1 }, 'Unsupported bundle type: unknown'],
    ['a skill named like a path', { ...skill, name: '../evil' }, 'Bundle skill name "../evil" contains a path separator.'],
    ['a profile file outside the folder', { schemaVersion: 1, type: 'workspace-profile', workspace: { files: [{ path: '../../.bashrc', content: 'x' }] } }, 'leaves its folder'],
    ['an absolute profile file', { schemaVersion: 1, type: 'workspace-profile', workspace: { files: [{ path: '/etc/x' }] } }, 'is absolute'],
    ['a drive-prefixed profile file', { schemaVersion: 1, type: 'workspace-profile', workspace: { files: [{ path: 'C:\\x' }] } }, 'has a drive prefix'],
    ['a profile command with a separator', { schemaVersion: 1, type: 'workspace-profile', workspace: { commands: [{ name: 'a/b' }] } }, 'Bundle command name'],
  ])('refuses %s', (_label, value, message) => {
    expect(() => parseBundlePayload(value)).toThrow(message);
  });

  it('keeps only text descriptions and triggers', () => {
    expect(parseBundlePayload(skill)).toEqual({ schemaVersion: 1, type: 'skill', name: 'release-notes', content: '# notes', description: 'Drafts notes' });
  });

  it('keeps a profile whose files are all invalid unchanged and drops blank paths otherwise', () => {
    const allBlank = parseBundlePayload({ schemaVersion: 1, type: 'workspace-profile', workspace: { files: [{ path: ' ' }, 'x'] } });
    expect(allBlank.type === 'workspace-profile' && allBlank.workspace.files).toEqual([{ path: ' ' }, 'x']);
    const some = parseBundlePayload({ schemaVersion: 1, type: 'workspace-profile', workspace: { files: [{ path: ' ' }, { path: ' a.md ' }] } });
    expect(some.type === 'workspace-profile' && some.workspace.files).toEqual([{ path: 'a.md', content: '' }]);
    expect(some.name).toBe('Shared workspace profile');
  });
});

describe('describeBundle and bundleImportPayload', () => {
  it('describes and imports a skills set', () => {
    const set = parseBundlePayload({ schemaVersion: 1, type: 'skills-set', skills: [{ name: 'a', content: 'x' }, { name: 'b', content: 'y' }, 'junk'] });
    expect(describeBundle(set)).toEqual({ title: 'Import 2 skills', description: 'Shared skills is ready to import into an existing worker or a new worker.', items: ['a', 'b'] });
    expect(bundleImportPayload(set)).toEqual({ payload: { mode: { skills: 'merge' }, skills: [{ name: 'a', content: 'x' }, { name: 'b', content: 'y' }] }, skillCount: 2 });
  });

  it('describes a single skill', () => {
    expect(describeBundle(parseBundlePayload({ ...skill, description: undefined }))).toEqual({
      title: 'Import 1 skill',
      description: 'Add `release-notes` to an existing worker or create a new one for it.',
      items: ['release-notes'],
    });
  });

  it('describes and imports a workspace profile', () => {
    const profile = parseBundlePayload({
      schemaVersion: 1,
      type: 'workspace-profile',
      name: 'Team',
      workspace: { skills: [{ name: 's1', content: 'x' }], commands: [{ name: 'c' }], opencode: {}, tarnwell: {}, files: [{ path: 'a' }, { path: 'b' }] },
    });
    expect(describeBundle(profile)).toEqual({
      title: 'Team',
      description: 'Team is ready to start in a new worker or import into an existing one.',
      items: ['s1', '1 command', 'OpenCode config', 'Corvina config', '2 portable files'],
    });
    const { payload, skillCount } = bundleImportPayload(profile);
    expect(skillCount).toBe(1);
    expect(payload).toEqual({
      mode: { opencode: 'merge', tarnwell: 'merge', skills: 'merge', commands: 'merge', files: 'merge' },
      opencode: {},
      tarnwell: {},
      skills: [{ name: 's1', content: 'x' }],
      commands: [{ name: 'c' }],
      files: [{ path: 'a', content: '' }, { path: 'b', content: '' }],
    });
  });
});

describe('share and import links', () => {
  const service = 'https://share.example';

  it.each([
    ['https://share.example/b/abc', true, 'abc'],
    ['https://share.example/b/abc/data?format=json', true, 'abc'],
    ['https://evil.example/b/abc', false, 'abc'],
    ['https://share.example/x/abc', false, null],
    ['https://share.example/b/abc/other', false, null],
    ['https://share.example/b/%2E%2E', false, null],
    ['not a url', false, null],
  ])('%s trusted=%s', (url, trusted, id) => {
    expect(classifyBundleUrl(url, service)).toMatchObject({ trusted, bundleId: id });
  });

  it.each([
    ['corvina://import-bundle?tn_bundle=https%3A%2F%2Fs%2Fb%2F1&intent=New-Worker&tn_label=%20Team%20', { bundleUrl: 'https://s/b/1', intent: 'new_worker', label: 'Team' }],
    ['https://app.example/app/import-bundle?bundleUrl=http://s/b/2&source=web', { bundleUrl: 'http://s/b/2', intent: 'import_current', source: 'web' }],
    ['https://app.example/?tn_bundle=https://s/b/3', { bundleUrl: 'https://s/b/3', intent: 'import_current' }],
    ['corvina://import-bundle?tn_bundle=file:///etc/passwd', null],
    ['corvina://import-bundle', null],
    ['ftp://import-bundle?tn_bundle=https://s/b/1', null],
    ['https://share.example/b/abc', null],
  ])('parses %s', (link, expected) => {
    expect(parseImportBundleLink(link)).toEqual(expected);
  });

  it('normalizes intents, strips link parameters and removes duplicates', () => {
    expect(['NEWWORKER', 'new-worker', 'new_worker', 'import', ''].map(normalizeBundleIntent)).toEqual(['new_worker', 'new_worker', 'new_worker', 'import_current', 'import_current']);
    expect(stripBundleLinkParams('https://app/x?tn_bundle=1&keep=2&intent=a#h')).toBe('/x?keep=2#h');
    expect(stripBundleLinkParams('https://app/x?keep=2')).toBeNull();
    const a = { bundleUrl: 'https://s/b/1', intent: 'import_current' as const };
    expect(dedupeBundleRequests([a, { ...a }, { ...a, label: 'x' }])).toEqual([a, { ...a, label: 'x' }]);
  });
});

let server: RecordingServer;
beforeAll(async () => {
  server = await startRecordingServer(() => ({ json: skill }));
});
afterAll(() => server.stop());

describe('fetchBundleFromUrl', () => {
  it('reads a share page as its data in JSON', async () => {
    await expect(fetchBundleFromUrl(`${server.url}/b/abc?format=html&x=1`, null)).resolves.toMatchObject({ type: 'skill', name: 'release-notes' });
    expect(server.last().rawPath).toBe('/b/abc/data');
    expect(server.last().query).toEqual({ x: '1', format: 'json' });
    expect(server.last().headers.accept).toBe('application/json');
  });

  it('lets the server fetch when a client is given, unless forced', async () => {
    const client = createTarnwellServerClient({ baseUrl: server.url, token: 't' });
    await fetchBundleFromUrl('https://share.example/b/abc', client);
    expect(server.last().rawPath).toBe('/share/bundles/fetch');
    expect(server.last().body).toEqual({ bundleUrl: 'https://share.example/b/abc/data?format=json' });
    await fetchBundleFromUrl(`${server.url}/b/abc`, client, { forceClientFetch: true });
    expect(server.last().rawPath).toBe('/b/abc/data');
  });

  it.each([
    ['nope', 'Invalid bundle URL.'],
    ['file:///etc/passwd', 'Bundle URL must use http(s).'],
  ])('refuses %s', async (url, message) => {
    await expect(fetchBundleFromUrl(url, null)).rejects.toThrow(message);
  });

  it('reports failure statuses with the body', async () => {
    server.setHandler(() => ({ status: 404, text: ' gone ' }));
    await expect(fetchBundleFromUrl(`${server.url}/b/zz`, null)).rejects.toThrow(`Failed to fetch bundle from ${server.url}/b/zz/data?format=json (404): gone`);
    server.setHandler(() => ({ json: skill }));
  });
});

describe('publishing', () => {
  const scope = () => ({ baseUrl: server.url, token: 't', workspaceId: 'w1', source: 'local' as const });
  const exported = { skills: [{ name: 'a', description: 'd', trigger: 't', content: 'x', path: '/abs/a' }], commands: [], files: [] };

  it('publishes the skills of a workspace as a skills set', async () => {
    server.setHandler((request) => (request.method === 'GET' ? { json: exported } : { json: { ok: true, url: 'https://share/b/1' } }));
    await expect(buildSkillsSetBundle(scope(), { workspaceName: 'Team' })).resolves.toEqual({ ok: true, url: 'https://share/b/1' });
    const [exportCall, publishCall] = server.requests.slice(-2);
    expect(exportCall.rawPath).toBe('/workspace/w1/export');
    expect(exportCall.query).toEqual({ sensitive: 'exclude' });
    expect(publishCall.body).toEqual({
      payload: {
        schemaVersion: 1,
        type: 'skills-set',
        name: 'Team skills',
        description: 'Complete skills set from a Corvina workspace.',
        skills: [{ name: 'a', description: 'd', trigger: 't', content: 'x' }],
      },
      bundleType: 'skills-set',
      name: 'Team skills',
    });
  });

  it('publishes nothing the export says of this machine, and carries the files the user included', async () => {
    const described = {
      ...exported,
      withheld: [{ path: '.opencode/.pypirc', reason: '凭据文件' }],
      notCarried: [{ item: '插件 file:///home/me/p.js', reason: '本机插件文件' }],
    };
    server.setHandler((request) => (request.method === 'GET' ? { json: described } : { json: { ok: true } }));
    await buildWorkspaceProfileBundle(scope(), { workspaceName: 'Team', includeFiles: ['.opencode/skills/a/SKILL.md'] });
    const publishCall = server.requests.at(-1)!;
    expect(JSON.stringify(publishCall.body)).not.toContain('/home/me');
    expect(JSON.stringify(publishCall.body)).not.toContain('.pypirc');
    expect(publishCall.body).toMatchObject({ includeFiles: ['.opencode/skills/a/SKILL.md'] });
    expect(publishCall.body).not.toHaveProperty('sensitive');

    await buildSkillsSetBundle(scope(), { workspaceName: 'Team', includeFiles: ['.opencode/skills/a/SKILL.md'] });
    const [exportCall, setCall] = server.requests.slice(-2);
    expect(exportCall.rawQuery).toContain('include=.opencode%2Fskills%2Fa%2FSKILL.md');
    expect(setCall.body).toMatchObject({ bundleType: 'skills-set', includeFiles: ['.opencode/skills/a/SKILL.md'] });
    server.setHandler(() => ({ json: skill }));
  });

  it('publishes a workspace profile with the chosen sensitive mode, and refuses an empty skills set', async () => {
    server.setHandler((request) => (request.method === 'GET' ? { json: exported } : { json: { ok: true } }));
    await buildWorkspaceProfileBundle(scope(), { workspaceName: 'Team', sensitiveMode: 'include' });
    const [exportCall, publishCall] = server.requests.slice(-2);
    expect(exportCall.query).toEqual({ sensitive: 'include' });
    expect(publishCall.body).toMatchObject({
      bundleType: 'workspace-profile',
      name: 'Team template',
      sensitive: 'include',
      payload: { type: 'workspace-profile', workspace: exported },
    });
    server.setHandler(() => ({ json: { skills: [] } }));
    await expect(buildSkillsSetBundle(scope(), { workspaceName: 'Team' })).rejects.toThrow('No skills found in this workspace.');
    server.setHandler(() => ({ json: skill }));
  });
});
