import { describe, expect, inject, it } from 'vitest';

const accountUrl = inject('accountUrl');

async function call(path: string, init: { method?: string; token?: string; body?: unknown; form?: Record<string, string> } = {}) {
  const headers: Record<string, string> = {};
  if (init.token) headers.Authorization = `Bearer ${init.token}`;
  let body: string | URLSearchParams | undefined;
  if (init.form) body = new URLSearchParams(init.form);
  else if (init.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(init.body);
  }
  const response = await fetch(`${accountUrl}${path}`, { method: init.method ?? (body ? 'POST' : 'GET'), headers, body });
  const text = await response.text();
  let json: Record<string, unknown> = {};
  try {
    json = JSON.parse(text);
  } catch {
    json = { html: text };
  }
  return { status: response.status, json };
}

describe('account-service stand-in contract', () => {
  it('checks tokens on every call: unknown, missing and revoked tokens get 401', async () => {
    expect((await call('/auth/session/me')).status).toBe(401);
    expect((await call('/auth/session/me', { token: 'cvs_forged' })).status).toBe(401);
    expect((await call('/auth/logout', { method: 'POST', token: 'cvs_forged' })).status).toBe(401);
    expect((await call('/auth/session/transfer', { token: 'cvs_forged', body: {} })).status).toBe(401);
  });

  it('binds an attempt in the browser, checks the poll secret and exchanges it once', async () => {
    const attempt = (await call('/auth/desktop/attempt', { body: { instanceId: 'contract' } })).json as { attemptId: string; pollSecret: string; loginUrl: string };
    expect(new URL(attempt.loginUrl).pathname).toBe('/signin/desktop');
    const statusPath = `/auth/desktop/attempt/${attempt.attemptId}/status`;
    expect((await call(`${statusPath}?pollSecret=wrong`)).status).toBe(403);
    expect((await call(`${statusPath}?pollSecret=${attempt.pollSecret}`)).json).toEqual({ status: 'pending' });
    const early = await call('/auth/desktop/exchange', { body: { attemptId: attempt.attemptId, pollSecret: attempt.pollSecret } });
    expect(early).toMatchObject({ status: 409, json: { code: 'attempt_pending' } });
    await call('/signin/desktop', { form: { attempt: attempt.attemptId, displayName: '王五', phone: '137', email: '' } });
    expect((await call(`${statusPath}?pollSecret=${attempt.pollSecret}`)).json).toEqual({ status: 'bound' });
    const wrong = await call('/auth/desktop/exchange', { body: { attemptId: attempt.attemptId, pollSecret: 'x' } });
    expect(wrong.status).toBe(403);
    const first = await call('/auth/desktop/exchange', { body: { attemptId: attempt.attemptId, pollSecret: attempt.pollSecret } });
    expect(first.json).toMatchObject({ token: expect.stringMatching(/^cvs_/), session: { authenticated: true, user: { displayName: '王五', phone: '137' } } });
    const again = await call('/auth/desktop/exchange', { body: { attemptId: attempt.attemptId, pollSecret: attempt.pollSecret } });
    expect(again).toMatchObject({ status: 409, json: { code: 'attempt_consumed' } });
    // The page can no longer be completed either.
    expect((await call(`/signin/desktop?attempt=${attempt.attemptId}`)).status).toBe(410);
  });

  it('hands off a session once and revokes it at logout', async () => {
    const attempt = (await call('/auth/desktop/attempt', { body: { instanceId: 'contract' } })).json as { attemptId: string; pollSecret: string };
    await call('/signin/desktop', { form: { attempt: attempt.attemptId, displayName: '赵六', phone: '136', email: '' } });
    const token = (await call('/auth/desktop/exchange', { body: attempt })).json.token as string;
    const transfer = await call('/auth/session/transfer', { token, body: { returnTo: '/account', target: 'web' } });
    const handoff = new URL(transfer.json.redirectUrl as string);
    expect((await call(`${handoff.pathname}${handoff.search}`)).status).toBe(200);
    expect((await call(`${handoff.pathname}${handoff.search}`)).status).toBe(410);
    expect((await call('/auth/logout', { method: 'POST', token })).status).toBe(200);
    expect((await call('/auth/session/me', { token })).status).toBe(401);
  });

  it('refuses bad bodies with a clear error', async () => {
    expect(await call('/auth/desktop/attempt', { body: {} })).toMatchObject({ status: 400, json: { code: 'instance_missing' } });
    const raw = await fetch(`${accountUrl}/auth/session/exchange`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '[1' });
    expect(raw.status).toBe(400);
    expect(await call('/auth/session/exchange', { body: { grant: 'g_unknown' } })).toMatchObject({ status: 400, json: { code: 'grant_invalid' } });
  });
});
