// @vitest-environment node
// Bundles published to the share service stand-in and read back through share links.
import type { Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { fetchBundleFromUrl } from './bundles';
import { classifyBundleUrl } from './links';

let service: Server;
let base: string;

beforeAll(async () => {
  const modulePath = new URL('../../../../companions/share-service/server.mjs', import.meta.url).pathname;
  const { createShareService } = await import(/* @vite-ignore */ modulePath);
  service = createShareService({ publishToken: 'publish-secret' });
  await new Promise<void>((resolve) => service.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(service.address() as AddressInfo).port}`;
});
afterAll(() => new Promise((resolve) => service.close(resolve)));

const publish = (body: unknown, token = 'publish-secret') =>
  fetch(`${base}/api/bundles`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });

describe('share service', () => {
  it('serves a published bundle behind its share link', async () => {
    const payload = { schemaVersion: 1, type: 'skills-set', name: 'Team skills', skills: [{ name: 'a', content: 'x' }] };
    const answer = (await (await publish({ payload, bundleType: 'skills-set' })).json()) as { url: string };
    expect(answer.url).toMatch(new RegExp(`^${base}/b/[A-Za-z0-9_-]+$`));
    expect(classifyBundleUrl(answer.url, base)).toMatchObject({ trusted: true });
    await expect(fetchBundleFromUrl(answer.url, null)).resolves.toEqual({ schemaVersion: 1, type: 'skills-set', name: 'Team skills', skills: [{ name: 'a', content: 'x' }] });
    const page = await fetch(answer.url);
    expect(page.headers.get('content-type')).toContain('text/html');
  });

  it('refuses publishing without the token and answers 404 for unknown bundles', async () => {
    expect((await publish({ payload: {} }, 'wrong')).status).toBe(401);
    await expect(fetchBundleFromUrl(`${base}/b/unknownid123`, null)).rejects.toThrow(/\(404\): .*No such bundle/);
    for (const path of ['/b/unknownid123/data', '/nothing-here']) {
      const answer = await fetch(`${base}${path}`);
      expect(answer.status).toBe(404);
      expect(answer.headers.get('access-control-allow-origin')).toBe('*');
    }
  });
});
