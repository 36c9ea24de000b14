import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { deferredKit, useKitOnPress, type DeferredKit } from './deferred-kit';

function Control({ kit }: { kit: DeferredKit<{ name: string }> }) {
  const [made, press] = useKitOnPress(kit);
  return (
    <button type="button" onClick={press}>
      {made ? made.name : 'plain'}
    </button>
  );
}

describe('deferredKit', () => {
  it('loads its module once however often it is asked', async () => {
    const load = vi.fn(async () => ({ name: 'menu' }));
    const kit = deferredKit(load);
    expect(kit.loaded()).toBeNull();
    const answers = await Promise.all([kit.load(), kit.load()]);
    await kit.load();
    expect(load).toHaveBeenCalledTimes(1);
    expect(answers.map((a) => a.name)).toEqual(['menu', 'menu']);
    expect(kit.loaded()).toBe(answers[0]);
  });

  it('asks again after a load that failed', async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error('chunk missing')).mockResolvedValueOnce({ name: 'menu' });
    const kit = deferredKit<{ name: string }>(load);
    await expect(kit.load()).rejects.toThrow('chunk missing');
    expect(kit.loaded()).toBeNull();
    await expect(kit.load()).resolves.toEqual({ name: 'menu' });
    expect(load).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['loaded ahead of the press', true],
    ['loaded on the press', false],
  ])('draws the full control once pressed, %s', async (_, ahead) => {
    let finish: (value: { name: string }) => void = () => {};
    const kit = deferredKit(() => new Promise<{ name: string }>((resolve) => (finish = resolve)));
    render(<Control kit={kit} />);
    if (ahead) {
      const early = kit.load();
      finish({ name: 'menu' });
      await early;
      fireEvent.click(screen.getByRole('button'));
      // Drawn in the press's own update.
      expect(screen.getByRole('button')).toHaveTextContent('menu');
      return;
    }
    fireEvent.click(screen.getByRole('button'));
    expect(screen.getByRole('button')).toHaveTextContent('plain');
    await act(async () => finish({ name: 'menu' }));
    expect(screen.getByRole('button')).toHaveTextContent('menu');
  });
});
