import type { KeyObject } from 'node:crypto';
import type { Server } from 'node:http';

export interface MinisignKey {
  publicKey: KeyObject;
  privateKey: KeyObject;
  keyId: Buffer;
  publicKeyText: string;
}

export function createMinisignKey(): MinisignKey;
export function minisignSign(key: MinisignKey, data: Buffer, trustedComment: string): string;
export function createUpdateFeed(options?: { version?: string; target?: string; notes?: string }): { server: Server; key: MinisignKey; artifact: Buffer };
