const BASE62 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

export function randomBase62(count: number): string {
  const bytes = new Uint8Array(Math.max(0, count));
  if (typeof crypto !== 'undefined' && typeof crypto.getRandomValues === 'function') {
    crypto.getRandomValues(bytes);
  } else {
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = Math.floor(Math.random() * 256);
  }
  let out = '';
  for (const byte of bytes) out += BASE62[byte % 62];
  return out;
}

let lastTime: number | undefined;
let counter = 0n;

function ascendingId(prefix: string, time: number): string {
  if (time !== lastTime) {
    lastTime = time;
    counter = 0n;
  }
  counter += 1n;
  const value = BigInt(Math.trunc(time)) * 4096n + counter;
  const hex = value.toString(16).padStart(12, '0').slice(-12);
  return `${prefix}_${hex}${randomBase62(14)}`;
}

/** "msg_" + 12 hex digits of time and a per-millisecond counter + 14 base62 characters. */
export function createMessageId(time: number = Date.now()): string {
  return ascendingId('msg', time);
}

/**
 * An id for one part of a prompt, in OpenCode's own form ("prt_" and the same
 * digits as a message id). A prompt posted again with the same message and
 * part ids replaces what OpenCode stored of it instead of adding to it.
 */
export function createPartId(time: number = Date.now()): string {
  return ascendingId('prt', time);
}
