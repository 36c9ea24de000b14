#!/usr/bin/env node
// Local stand-in of the hosted account service: providers, desktop login
// attempts completed in the browser, one-time grants, session records,
// logout and session hand-off. Every token is random and checked on every call.
//
//   node server.mjs --port 8788 [--host 127.0.0.1] [--state FILE] [--allow-origin URL]...
//                   [--admin-port 8789] [--market FILE]
//
// With --admin-port the admin console's open API (admin.mjs) listens beside it
// on the same host and accepts the same sessions.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

import { createAdminConsole } from './admin.mjs';
import { bearer, corsHeaders, fail } from './http.mjs';

import { callbackPage, loginForm, messagePage, page, profileForm } from './pages.mjs';
import { AccountState, randomId, sameSecret, sessionRecord } from './state.mjs';

function parseArgs(argv) {
  const options = { port: 8788, host: '127.0.0.1', state: null, allowOrigins: [], adminPort: null, market: null };
  for (let i = 0; i < argv.length; i += 1) {
    const [flag, value] = [argv[i], argv[i + 1]];
    if (flag === '--port') options.port = Number(value);
    else if (flag === '--host') options.host = value;
    else if (flag === '--state') options.state = value;
    else if (flag === '--allow-origin') options.allowOrigins.push(value);
    else if (flag === '--admin-port') options.adminPort = Number(value);
    else if (flag === '--market') options.market = value;
    else throw new Error(`Unknown option ${flag}`);
    i += 1;
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error('--port must be a port number');
  if (options.adminPort !== null && (!Number.isInteger(options.adminPort) || options.adminPort < 0 || options.adminPort > 65535)) {
    throw new Error('--admin-port must be a port number');
  }
  return options;
}

const MAX_BODY = 64 * 1024;

async function readBody(req) {
  let size = 0;
  const chunks = [];
  for await (const chunk of req) {
    size += chunk.length;
    if (size > MAX_BODY) throw fail(413, 'body_too_large', 'Request body is too large.');
    chunks.push(chunk);
  }
  const text = Buffer.concat(chunks).toString('utf8');
  if ((req.headers['content-type'] ?? '').startsWith('application/x-www-form-urlencoded')) return Object.fromEntries(new URLSearchParams(text));
  if (!text) return {};
  try {
    const value = JSON.parse(text);
    if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  } catch {
    // reported below
  }
  throw fail(400, 'invalid_json', 'Request body must be a JSON object.');
}

const text = (value) => (typeof value === 'string' ? value.trim() : '');

export function createAccountService({ state = new AccountState(null), allowOrigins = [] } = {}) {
  let publicBase = '';

  function signedIn(req) {
    const token = bearer(req);
    const session = state.sessionFor(token);
    if (!session) throw fail(401, 'unauthorized', 'Session is missing or no longer valid.');
    return { token, session };
  }

  const routes = {
    'GET /health': () => ({ ok: true }),
    'GET /auth/providers': () => ({ items: [{ id: 'browser', label: '浏览器登录', available: true }] }),
    'POST /auth/desktop/attempt': ({ body }) => {
      const instanceId = text(body.instanceId);
      if (!instanceId) throw fail(400, 'instance_missing', 'instanceId is required.');
      const attempt = state.createAttempt(instanceId);
      const loginUrl = `${publicBase}/signin/desktop?attempt=${encodeURIComponent(attempt.attemptId)}`;
      return { attemptId: attempt.attemptId, pollSecret: attempt.pollSecret, loginUrl, expiresAt: attempt.expiresAt };
    },
    'POST /auth/desktop/exchange': ({ body }) => {
      const attempt = state.attempts.get(text(body.attemptId));
      if (!attempt) throw fail(404, 'attempt_not_found', 'Login attempt not found.');
      if (!sameSecret(text(body.pollSecret), attempt.pollSecret)) throw fail(403, 'poll_secret_invalid', 'Poll secret does not match.');
      const status = state.attemptStatus(attempt);
      if (status !== 'bound') throw fail(409, `attempt_${status}`, `Login attempt is ${status}.`);
      attempt.status = 'consumed';
      state.spendAttemptGrants(attempt.attemptId);
      const token = state.openSession(attempt.userId, attempt.instanceId);
      return { token, session: sessionRecord(token, state.sessionFor(token)) };
    },
    'POST /auth/session/exchange': ({ body }) => {
      const entry = state.takeGrant(text(body.grant));
      if (!entry) throw fail(400, 'grant_invalid', '登录凭证无效或已使用。');
      const token = state.openSession(entry.userId, entry.instanceId);
      return { token, session: sessionRecord(token, state.sessionFor(token)) };
    },
    'GET /auth/session/me': ({ req }) => {
      const { token, session } = signedIn(req);
      return sessionRecord(token, session);
    },
    'POST /auth/logout': ({ req }) => {
      const { token } = signedIn(req);
      state.revoke(token);
      return { ok: true };
    },
    'POST /auth/session/transfer': ({ req, body }) => {
      const { session } = signedIn(req);
      const target = body.target === 'admin' ? 'admin' : 'web';
      const code = randomId();
      state.handoffs.set(code, { userId: session.userId, target, returnTo: text(body.returnTo) || '/account' });
      return { redirectUrl: `${publicBase}/auth/session/handoff?code=${encodeURIComponent(code)}` };
    },
  };

  function attemptRoute(method, path) {
    const match = method === 'GET' && /^\/auth\/desktop\/attempt\/([^/]+)\/status$/.exec(path);
    if (!match) return undefined;
    return ({ url }) => {
      const attempt = state.attempts.get(decodeURIComponent(match[1]));
      if (!attempt) throw fail(404, 'attempt_not_found', 'Login attempt not found.');
      if (!sameSecret(url.searchParams.get('pollSecret') ?? '', attempt.pollSecret)) throw fail(403, 'poll_secret_invalid', 'Poll secret does not match.');
      return { status: state.attemptStatus(attempt) };
    };
  }

  function callbackUrl(grant) {
    return `corvina://auth-callback?status=success&grant=${encodeURIComponent(grant)}&provider=browser`;
  }

  const pages = {
    'GET /signin/desktop': ({ url }) => {
      const attempt = state.attempts.get(url.searchParams.get('attempt') ?? '');
      if (!attempt || state.attemptStatus(attempt) !== 'pending') return [410, messagePage('登录请求已失效', '请回到 Corvina 重新发起登录。')];
      return [200, loginForm(attempt.attemptId)];
    },
    'POST /signin/desktop': ({ body }) => {
      const attempt = state.attempts.get(text(body.attempt));
      if (!attempt || state.attemptStatus(attempt) !== 'pending') return [410, messagePage('登录请求已失效', '请回到 Corvina 重新发起登录。')];
      if (!text(body.displayName) && !text(body.phone) && !text(body.email)) return [400, messagePage('登录失败', '请填写显示名称、手机号或邮箱。')];
      const user = state.upsertUser({ displayName: text(body.displayName), phone: text(body.phone), email: text(body.email) });
      attempt.status = 'bound';
      attempt.userId = user.id;
      const grant = state.issueGrant(user.id, attempt.instanceId, attempt.attemptId);
      return [200, callbackPage('登录完成', callbackUrl(grant))];
    },
    'GET /signin/complete-profile': ({ url }) => {
      const instanceId = url.searchParams.get('instanceId') ?? '';
      const session = state.latestSessionOfInstance(instanceId);
      const user = session ? state.users.get(session.userId) : null;
      if (!user) return [404, messagePage('没有待完成的登录', '请回到 Corvina 重新登录。')];
      return [200, profileForm(instanceId, user)];
    },
    'POST /signin/complete-profile': ({ body }) => {
      const session = state.latestSessionOfInstance(text(body.instanceId));
      const user = session ? state.users.get(session.userId) : null;
      if (!user) return [404, messagePage('没有待完成的登录', '请回到 Corvina 重新登录。')];
      if (!text(body.phone) || !text(body.displayName)) return [400, messagePage('绑定失败', '请填写显示名称和手机号。')];
      user.phone = text(body.phone);
      user.displayName = text(body.displayName);
      state.save();
      return [200, callbackPage('手机号已绑定', callbackUrl(state.issueGrant(user.id, session.instanceId)))];
    },
    'GET /auth/session/handoff': ({ url }) => {
      const code = url.searchParams.get('code');
      const handoff = code ? state.handoffs.get(code) : undefined;
      if (code) state.handoffs.delete(code);
      if (code && !handoff) return [410, messagePage('链接已失效', '请从 Corvina 重新打开。')];
      const target = handoff?.target ?? url.searchParams.get('target') ?? 'web';
      const returnTo = handoff?.returnTo ?? url.searchParams.get('returnTo') ?? '/account';
      return [200, messagePage(target === 'admin' ? '管理控制台' : '账户', `${handoff ? '已登录，' : '请先登录，'}继续前往 ${returnTo}`)];
    },
    'GET /auth/terms': () => [200, page('服务条款', '<p>本地账户服务仅用于开发与测试。</p>')],
    'GET /account': () => [200, messagePage('账户', '本地账户服务。')],
  };

  async function handle(req, res) {
    const url = new URL(req.url ?? '/', publicBase || 'http://127.0.0.1');
    const key = `${req.method} ${url.pathname}`;
    const cors = corsHeaders(req, allowOrigins);
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors).end();
      return;
    }
    try {
      const pageRoute = pages[key];
      if (pageRoute) {
        const body = req.method === 'POST' ? await readBody(req) : {};
        const [status, html] = pageRoute({ req, url, body });
        res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store', 'X-Frame-Options': 'DENY' }).end(html);
        return;
      }
      const route = routes[key] ?? attemptRoute(req.method, url.pathname);
      if (!route) throw fail(404, 'not_found', 'Not found.');
      const body = req.method === 'POST' ? await readBody(req) : {};
      const answer = await route({ req, url, body });
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json', 'Cache-Control': 'no-store' }).end(JSON.stringify(answer));
    } catch (error) {
      const status = error.status ?? 500;
      if (status === 500) console.error('[account-service]', error);
      const answer = { code: error.code ?? 'internal_error', message: status === 500 ? 'Internal error.' : error.message };
      res.writeHead(status, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(answer));
    }
  }

  const server = createServer((req, res) => {
    handle(req, res).catch(() => res.destroy());
  });
  server.on('listening', () => {
    const address = server.address();
    publicBase = `http://${address.address === '::1' ? '[::1]' : address.address}:${address.port}`;
  });
  return server;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`account-service: ${error.message}`);
    process.exit(2);
  }
  const state = new AccountState(options.state);
  const server = createAccountService({ state, allowOrigins: options.allowOrigins });
  server.listen(options.port, options.host, () => {
    const { port } = server.address();
    console.log(`account-service listening on http://${options.host}:${port}`);
  });
  const market = options.market ? JSON.parse(readFileSync(options.market, 'utf8')) : {};
  const admin =
    options.adminPort === null
      ? null
      : createAdminConsole({ state, allowOrigins: options.allowOrigins, ...(market.skills ? { skills: market.skills } : {}), ...(market.mcpPresets ? { mcpPresets: market.mcpPresets } : {}) });
  admin?.listen(options.adminPort, options.host, () => {
    const { port } = admin.address();
    console.log(`admin-console listening on http://${options.host}:${port}`);
  });
  const stop = () => {
    admin?.close();
    server.close(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
