// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createFakeFrameClock } from './fake-frame-clock';
import { fallbackSegmenter } from './reveal-budget';
import { createTextSmoother } from './text-smoother';

const streaming = { sourceKey: 'm1:text:p1', streaming: true };
const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');

function setup() {
  const fake = createFakeFrameClock();
  const shown: string[] = [];
  const smoother = createTextSmoother(fake.clock, (text) => shown.push(text), fallbackSegmenter);
  return { fake, shown, smoother };
}

describe('createTextSmoother', () => {
  it('shows a small burst into an empty buffer at once', () => {
    const { smoother, fake } = setup();
    expect(smoother.update('Hello', streaming)).toBe('Hello');
    expect(smoother.update('Hello, twenty chars!', streaming)).toBe('Hello, twenty chars!');
    expect(fake.pendingFrames()).toBe(0);
  });

  it('reveals a large delta over several frames, faster as it waits', () => {
    const { smoother, fake } = setup();
    smoother.update('start', streaming);
    const text = `start ${words(60)}`;
    expect(smoother.update(text, streaming)).toBe('start');
    const sizes: number[] = [];
    let previous = smoother.visibleText.length;
    for (let i = 0; i < 40 && smoother.bufferedText; i++) {
      fake.step(40);
      sizes.push(smoother.visibleText.length - previous);
      previous = smoother.visibleText.length;
      expect(text.startsWith(smoother.visibleText)).toBe(true);
    }
    expect(smoother.visibleText).toBe(text);
    expect(sizes.length).toBeGreaterThan(3);
    expect(sizes[0]).toBeLessThanOrEqual(18);
    expect(Math.max(...sizes)).toBeGreaterThan(sizes[0]);
    expect(fake.pendingFrames()).toBe(0);
  });

  it('reveals CJK text one short segment first and up to 5 segments of 12 chars once 320 ms old', () => {
    const { smoother, fake } = setup();
    smoother.update('开', streaming);
    const text = '开' + '这是一个很长的中文句子'.repeat(10);
    smoother.update(text, streaming);
    fake.step(16);
    expect(smoother.visibleText).toBe('开这');
    fake.advance(320);
    const before = smoother.visibleText.length;
    fake.step(0);
    expect(smoother.visibleText.length - before).toBe(5);
  });

  it('shows a replaced (not extended) text at once', () => {
    const { smoother, fake } = setup();
    smoother.update('first', streaming);
    smoother.update(`first ${words(50)}`, streaming);
    expect(smoother.update('something else', streaming)).toBe('something else');
    expect(fake.pendingFrames()).toBe(0);
  });

  it('keeps revealing a buffered text after the message completes', () => {
    const { smoother, fake } = setup();
    smoother.update('go', streaming);
    const text = `go ${words(40)}`;
    smoother.update(text, streaming);
    fake.step();
    const partial = smoother.update(text, { ...streaming, streaming: false });
    expect(partial.length).toBeLessThan(text.length);
    for (let i = 0; i < 40 && smoother.bufferedText; i++) fake.step();
    expect(smoother.visibleText).toBe(text);
  });

  it('shows a finished text of another block whole', () => {
    const { smoother } = setup();
    smoother.update('go', streaming);
    expect(smoother.update(words(40), { sourceKey: 'm2:text:p9', streaming: false })).toBe(words(40));
  });

  it('a new append replaces the pending frame and dispose cancels it', () => {
    const { smoother, fake } = setup();
    smoother.update('a', streaming);
    smoother.update(`a ${words(30)}`, streaming);
    smoother.update(`a ${words(31)}`, streaming);
    expect(fake.pendingFrames()).toBe(1);
    smoother.dispose();
    expect(fake.pendingFrames()).toBe(0);
  });

  it('reports only changes of the shown text', () => {
    const { smoother, shown } = setup();
    smoother.update('abc', streaming);
    smoother.update('abc', streaming);
    expect(shown).toEqual(['abc']);
  });
});
