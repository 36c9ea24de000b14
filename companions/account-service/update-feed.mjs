#!/usr/bin/env node
// Local stand-in of the signed update feed: serves latest.json and one release
// file on loopback, signed in the minisign format with a key made at start.
// Prints the feed address and the base64 public key text (152 characters).
//
//   node update-feed.mjs --port P [--version 0.12.0] [--target linux-x86_64]
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { createServer } from 'node:http';
import { pathToFileURL } from 'node:url';

export function createMinisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyLine = Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64');
  const file = `untrusted comment: minisign public key ${keyId.toString('hex').toUpperCase()}\n${keyLine}\n`;
  return { publicKey, privateKey, keyId, publicKeyText: Buffer.from(file).toString('base64') };
}

/** A prehashed ("ED") minisign signature file of data, as base64 text. */
export function minisignSign(key, data, trustedComment) {
  const digest = createHash('blake2b512').update(data).digest();
  const signature = sign(null, digest, key.privateKey);
  const sigLine = Buffer.concat([Buffer.from('ED'), key.keyId, signature]).toString('base64');
  const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), key.privateKey).toString('base64');
  const file = `untrusted comment: signature from minisign secret key\n${sigLine}\ntrusted comment: ${trustedComment}\n${global}\n`;
  return Buffer.from(file).toString('base64');
}

export function createUpdateFeed({ version = '0.12.0', target = 'linux-x86_64', notes = '本地更新源的测试版本。' } = {}) {
  const key = createMinisignKey();
  const artifact = Buffer.from(`corvina ${version} test release\n`);
  const fileName = `corvina-${version}.tar.gz`;
  const signature = minisignSign(key, artifact, `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${fileName}`);
  let base = '';
  const server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const cors = { 'Access-Control-Allow-Origin': '*' };
    if (path === '/latest.json') {
      const manifest = { version, notes, pub_date: '2026-12-01T00:00:00Z', platforms: { [target]: { signature, url: `${base}/${fileName}` } } };
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(manifest));
    } else if (path === `/${fileName}`) {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/octet-stream' }).end(artifact);
    } else {
      res.writeHead(404, cors).end();
    }
  });
  server.on('listening', () => {
    base = `http://127.0.0.1:${server.address().port}`;
  });
  return { server, key, artifact };
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
  const { server, key } = createUpdateFeed({ version: option('--version', '0.12.0'), target: option('--target', 'linux-x86_64') });
  server.listen(Number(option('--port', '0')), '127.0.0.1', () => {
    console.log(`update-feed listening on http://127.0.0.1:${server.address().port}/latest.json`);
    console.log(`public key ${key.publicKeyText}`);
  });
  const stop = () => server.close(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
