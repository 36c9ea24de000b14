// Minisign verification for the desktop-host double in the browser tests: the
// same check the host's updater makes before it trusts a release.
import { createHash, createPublicKey, verify } from 'node:crypto';

function lines(base64Text: string): string[] {
  return Buffer.from(base64Text, 'base64').toString('utf8').split('\n');
}

export function verifyMinisign(publicKeyText: string, signatureText: string, data: Buffer): boolean {
  const keyBytes = Buffer.from(lines(publicKeyText)[1] ?? '', 'base64');
  const [, sigLine = '', trustedLine = '', globalLine = ''] = lines(signatureText);
  const sig = Buffer.from(sigLine, 'base64');
  if (keyBytes.length !== 42 || sig.length !== 74) return false;
  if (!sig.subarray(2, 10).equals(keyBytes.subarray(2, 10))) return false;
  const key = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: keyBytes.subarray(10).toString('base64url') }, format: 'jwk' });
  const algorithm = sig.subarray(0, 2).toString();
  const message = algorithm === 'ED' ? createHash('blake2b512').update(data).digest() : data;
  const signature = sig.subarray(10);
  if (!verify(null, message, key, signature)) return false;
  const trusted = trustedLine.replace(/^trusted comment: /, '');
  return verify(null, Buffer.concat([signature, Buffer.from(trusted)]), key, Buffer.from(globalLine, 'base64'));
}

export function isNewerVersion(candidate: string, current: string): boolean {
  const parts = (v: string) => v.split(/[.+-]/).slice(0, 3).map((n) => Number.parseInt(n, 10) || 0);
  const [a, b] = [parts(candidate), parts(current)];
  for (let i = 0; i < 3; i += 1) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}
