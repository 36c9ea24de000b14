#!/usr/bin/env node
// Local stand-in of the hosted bundle share service. A bundle is published
// with a publish token and read by anyone who has its link:
//
//   POST /api/bundles            Authorization: Bearer <publish token>
//                                body {payload, bundleType?, name?} -> {id, url}
//   GET  /b/<id>                 a small page naming the bundle
//   GET  /b/<id>/data            the bundle as JSON (CORS open: it is public)
//   GET  /health                 {ok: true}
//
// Ids are random; bundles live in memory, or as files in --dir when given.
// A bundle is at most 5 MB.
//
//   node server.mjs --port 8790 [--host 127.0.0.1] [--dir FOLDER]
//   (publish token: $CORVINA_SHARE_PUBLISH_TOKEN; without it publishing is refused)
import { randomBytes, timingSafeEqual, createHash } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export const MAX_BUNDLE_BYTES = 5 * 1024 * 1024;
const ID = /^[A-Za-z0-9_-]{8,64}$/;

const fail = (status, code, message) => Object.assign(new Error(message), { status, code });
const digest = (text) => createHash('sha256').update(String(text)).digest();
const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

async function readJson(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > MAX_BUNDLE_BYTES + 64 * 1024) throw fail(413, 'bundle_too_large', 'The bundle is larger than 5 MB.');
    chunks.push(chunk);
  }
  try {
    const value = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    if (value && typeof value === 'object' && !Array.isArray(value)) return value;
  } catch {
    // reported below
  }
  throw fail(400, 'invalid_json', 'Request body must be a JSON object.');
}

export function createShareService({ publishToken, dir = null } = {}) {
  const bundles = new Map();
  let publicBase = '';
  if (dir) mkdirSync(dir, { recursive: true, mode: 0o700 });

  const load = (id) => {
    if (bundles.has(id)) return bundles.get(id);
    if (!dir) return undefined;
    try {
      const record = JSON.parse(readFileSync(path.join(dir, `${id}.json`), 'utf8'));
      bundles.set(id, record);
      return record;
    } catch {
      return undefined;
    }
  };

  const authorized = (req) => {
    const match = /^Bearer\s+(\S+)$/i.exec(req.headers.authorization ?? '');
    return Boolean(publishToken) && Boolean(match) && timingSafeEqual(digest(match[1]), digest(publishToken));
  };

  async function handle(req, res) {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const parts = url.pathname.split('/').filter(Boolean);
    // Every JSON answer, failures included, is readable from the interface's
    // page: a 404 without the header reaches it as an opaque network error.
    const send = (status, body, headers = {}) =>
      res
        .writeHead(status, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store', 'Access-Control-Allow-Origin': '*', ...headers })
        .end(JSON.stringify(body));
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Accept', 'Access-Control-Allow-Methods': 'GET' }).end();
      return;
    }
    try {
      if (req.method === 'GET' && url.pathname === '/health') return send(200, { ok: true });
      if (req.method === 'POST' && url.pathname === '/api/bundles') {
        if (!authorized(req)) throw fail(401, 'unauthorized', 'A publish token is required.');
        const body = await readJson(req);
        if (!body.payload || typeof body.payload !== 'object' || Array.isArray(body.payload)) throw fail(400, 'invalid_request', 'payload must be an object.');
        const text = JSON.stringify(body.payload);
        if (Buffer.byteLength(text) > MAX_BUNDLE_BYTES) throw fail(413, 'bundle_too_large', 'The bundle is larger than 5 MB.');
        const id = randomBytes(12).toString('base64url');
        const record = { id, name: typeof body.name === 'string' ? body.name : (body.payload.name ?? ''), bundleType: body.bundleType ?? body.payload.type ?? '', payload: body.payload };
        bundles.set(id, record);
        if (dir) {
          const file = path.join(dir, `${id}.json`);
          writeFileSync(`${file}.tmp`, JSON.stringify(record), { mode: 0o600 });
          renameSync(`${file}.tmp`, file);
        }
        return send(200, { ok: true, id, url: `${publicBase}/b/${id}` });
      }
      if (req.method === 'GET' && parts[0] === 'b' && (parts.length === 2 || (parts.length === 3 && parts[2] === 'data'))) {
        const id = parts[1];
        const record = ID.test(id) ? load(id) : undefined;
        if (!record) throw fail(404, 'bundle_not_found', 'No such bundle.');
        if (parts.length === 3) return send(200, record.payload);
        const title = escapeHtml(record.name || 'Shared bundle');
        res
          .writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'X-Frame-Options': 'DENY' })
          .end(`<!doctype html><meta charset="utf-8"><title>${title}</title><h1>${title}</h1><p>Open this link in Corvina to import it.</p>`);
        return;
      }
      throw fail(404, 'not_found', 'Not found.');
    } catch (error) {
      const status = error.status ?? 500;
      if (status === 500) console.error('[share-service]', error);
      send(status, { code: error.code ?? 'internal_error', message: status === 500 ? 'Internal error.' : error.message });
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
  const options = { port: 8790, host: '127.0.0.1', dir: null };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const [flag, value] = [argv[i], argv[i + 1]];
    if (flag === '--port') options.port = Number(value);
    else if (flag === '--host') options.host = value;
    else if (flag === '--dir') options.dir = value;
    else {
      console.error(`share-service: unknown option ${flag}`);
      process.exit(2);
    }
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
    console.error('share-service: --port must be a port number');
    process.exit(2);
  }
  const publishToken = process.env.CORVINA_SHARE_PUBLISH_TOKEN?.trim() || null;
  const server = createShareService({ publishToken, dir: options.dir });
  server.listen(options.port, options.host, () => {
    console.log(`share-service listening on http://${options.host}:${server.address().port}${publishToken ? '' : ' (publishing off)'}`);
  });
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
