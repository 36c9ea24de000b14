import { afterEach, describe, expect, it, vi } from 'vitest';

import { copyTextToClipboard } from './clipboard';

describe('copyTextToClipboard', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
  });

  it('rejects blank text', async () => {
    await expect(copyTextToClipboard('   ')).rejects.toThrow('Nothing to copy.');
  });

  it('writes the trimmed text through the clipboard interface', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await copyTextToClipboard('  hello ');
    expect(writeText).toHaveBeenCalledWith('hello');
  });

  it('falls back to the copy command and reports its refusal', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn().mockRejectedValue(new Error('denied')) }, configurable: true });
    const exec = vi.fn().mockReturnValue(true);
    Object.defineProperty(document, 'execCommand', { value: exec, configurable: true });
    await expect(copyTextToClipboard('x')).resolves.toBeUndefined();
    expect(exec).toHaveBeenCalledWith('copy');
    expect(document.querySelector('textarea')).toBeNull();
    exec.mockReturnValue(false);
    await expect(copyTextToClipboard('x')).rejects.toThrow('Clipboard write was rejected.');
  });
});
