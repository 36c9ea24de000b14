import { describe, expect, it } from 'vitest';

import { createMessageId, createPartId, randomBase62 } from './message-id';

const ID = /^msg_[0-9a-f]{12}[0-9A-Za-z]{14}$/;

describe('createMessageId', () => {
  it('gives ids of the fixed shape that sort in creation order within one millisecond', () => {
    const t = 1_760_000_000_000;
    const a = createMessageId(t);
    const b = createMessageId(t);
    expect(a).toMatch(ID);
    expect(a).toHaveLength(30);
    expect(BigInt(`0x${b.slice(4, 16)}`) - BigInt(`0x${a.slice(4, 16)}`)).toBe(1n);
    expect(b > a).toBe(true);
  });

  it('restarts the counter in a new millisecond and carries past 4095 ids', () => {
    const t = 1_760_000_000_123;
    const first = createMessageId(t);
    expect(first.slice(4, 16)).toBe((BigInt(t) * 4096n + 1n).toString(16).slice(-12));
    let last = first;
    for (let i = 0; i < 4096; i += 1) last = createMessageId(t);
    expect(last.slice(4, 16)).toBe((BigInt(t) * 4096n + 4097n).toString(16).slice(-12));
  });

  it.each([
    [0, '000000000001'],
    // Far-future times overflow 12 digits: only the last 12 are kept.
    [8_640_000_000_000_000, (8_640_000_000_000_000n * 4096n + 1n).toString(16).slice(-12)],
  ])('at time %s writes %s', (time, hex) => {
    createMessageId(time + 1); // leave the previous millisecond
    expect(createMessageId(time).slice(4, 16)).toBe(hex);
  });
});

describe('createPartId', () => {
  it("gives OpenCode's part id shape, distinct from the message ids made in the same millisecond", () => {
    const t = 1_760_000_000_456;
    const message = createMessageId(t);
    const parts = [createPartId(t), createPartId(t)];
    for (const part of parts) expect(part).toMatch(/^prt_[0-9a-f]{12}[0-9A-Za-z]{14}$/);
    expect(new Set([message.slice(4, 16), ...parts.map((part) => part.slice(4, 16))]).size).toBe(3);
    expect(parts[1] > parts[0]).toBe(true);
  });
});

describe('randomBase62', () => {
  it('draws from the base62 alphabet', () => {
    const text = randomBase62(500);
    expect(text).toHaveLength(500);
    expect(text).toMatch(/^[0-9A-Za-z]+$/);
    expect(randomBase62(0)).toBe('');
  });
});
