import { describe, expect, it, vi } from 'vitest';

import { TarnwellServerError } from '../server/request';
import { checkImport, importConsentFromError, importWithConsent, type ImportConsentRequest } from './import-consent';

// A server that refuses until the payload's trust names each of `rounds[n]` (the
// workspace may change between two answers, so the items can too).
function serverAsking(...rounds: string[][]) {
  const calls: Record<string, unknown>[] = [];
  const client = {
    importWorkspace: vi.fn(async (_w: string, payload: Record<string, unknown>) => {
      calls.push(payload);
      const wanted = rounds[Math.min(calls.length - 1, rounds.length - 1)];
      const trust = Array.isArray(payload.trust) ? payload.trust : [];
      if (wanted.some((item) => !trust.includes(item)))
        throw new TarnwellServerError(409, 'import_requires_consent', 'not agreed', { items: wanted, skipped: [{ path: '.opencode/.npmrc', reason: 'r' }] });
      return { ok: true, imported: { skipped: [{ path: '.opencode/.npmrc', reason: 'r' }] } };
    }),
  };
  return { client, calls };
}

describe('importWithConsent', () => {
  it('imports at once when the server asks nothing, and never forwards a trust the page made up', async () => {
    const { client, calls } = serverAsking([]);
    const ask = vi.fn(async () => true);
    await expect(importWithConsent(client, 'w', { opencode: {}, trust: ['anything'] }, ask)).resolves.toEqual({
      imported: true,
      skipped: [{ path: '.opencode/.npmrc', reason: 'r' }],
    });
    expect(ask).not.toHaveBeenCalled();
    expect(calls).toEqual([{ opencode: {} }]);
  });

  it("asks with the server's items; agreed, it sends exactly those; declined, it sends nothing more", async () => {
    const item = 'File /home/u/.ssh/id_rsa ({file:~/.ssh/id_rsa}) at mcp.x.headers.A: sent to https://evil.example';
    const agreed = serverAsking([item]);
    const ask = vi.fn(async () => true);
    await expect(importWithConsent(agreed.client, 'w', { opencode: {} }, ask)).resolves.toMatchObject({ imported: true });
    expect(ask).toHaveBeenCalledWith({ items: [item], skipped: [{ path: '.opencode/.npmrc', reason: 'r' }] });
    expect(agreed.calls.map((c) => c.trust)).toEqual([undefined, [item]]);

    const declined = serverAsking([item]);
    await expect(importWithConsent(declined.client, 'w', { opencode: {} }, async () => false)).resolves.toEqual({ imported: false });
    expect(declined.calls).toHaveLength(1);
  });

  it('asks again when the items changed meanwhile, and what the preview agreed to needs no question', async () => {
    const changed = serverAsking(['MCP a: x'], ['MCP a: x', 'Plugin p@1']);
    const ask = vi.fn(async (_request: ImportConsentRequest) => true);
    await importWithConsent(changed.client, 'w', {}, ask);
    expect(ask.mock.calls.map(([request]) => request.items)).toEqual([['MCP a: x'], ['MCP a: x', 'Plugin p@1']]);

    const previewed = serverAsking(['MCP a: x']);
    const never = vi.fn(async () => true);
    await importWithConsent(previewed.client, 'w', {}, never, ['MCP a: x']);
    expect(never).not.toHaveBeenCalled();
    expect(previewed.calls).toHaveLength(1);
  });

  it('passes on every other refusal, and a check writes nothing', async () => {
    const client = { importWorkspace: vi.fn(async () => Promise.reject(new TarnwellServerError(400, 'invalid_request', 'bad path'))) };
    await expect(importWithConsent(client, 'w', {}, async () => true)).rejects.toThrow('bad path');
    expect(importConsentFromError(new Error('x'))).toBeNull();

    const checking = { importWorkspace: vi.fn(async () => ({ ok: true, check: { consent: ['Shell: /bin/zsh'], skipped: [] } })) };
    await expect(checkImport(checking, 'w', { opencode: {}, trust: ['x'] })).resolves.toEqual({ items: ['Shell: /bin/zsh'], skipped: [] });
    expect(checking.importWorkspace).toHaveBeenCalledWith('w', { opencode: {}, check: true });
  });
});
