import fs from 'node:fs';
import path from 'node:path';

import { afterEach, describe, expect, it, vi } from 'vitest';

import { applyTextFontStack } from './text-fonts';

const AGENTS: [string, string, boolean][] = [
  ['WebKitGTK (the desktop host)', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', true],
  ['WebKitGTK naming a distribution', 'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', true],
  ['Chromium on Linux', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0.0.0 Safari/537.36', false],
  ['Firefox on Linux', 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', false],
  ['Safari on macOS', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', false],
  ['WebView2 on Windows', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0.0.0 Safari/537.36 Edg/128.0.0.0', false],
  ['Chrome on Android', 'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0.0.0 Mobile Safari/537.36', false],
];

describe('applyTextFontStack', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    delete document.documentElement.dataset.textFonts;
  });

  it.each(AGENTS)('%s', (_name, userAgent, linuxWebKit) => {
    vi.stubGlobal('navigator', { userAgent, platform: '' });
    // A stale mark from another engine's page is dropped as well.
    document.documentElement.dataset.textFonts = 'linux-webkit';
    applyTextFontStack();
    expect(document.documentElement.dataset.textFonts).toBe(linuxWebKit ? 'linux-webkit' : undefined);
  });
});

describe('the stylesheet', () => {
  const css = fs.readFileSync(path.resolve(__dirname, '../../styles.css'), 'utf8');
  const stack = (selector: RegExp) => {
    const rule = new RegExp(`${selector.source}\\s*\\{[^}]*?font-family:\\s*([^;]+);`).exec(css);
    expect(rule, `no font-family rule for ${selector.source}`).not.toBeNull();
    return rule![1].split(',').map((name) => name.trim());
  };

  it('gives WebKitGTK the general stack without the names it cannot resolve, in the same order', () => {
    const general = stack(/\nbody/);
    const linux = stack(/:root\[data-text-fonts="linux-webkit"\] body/);
    // The system faces of macOS and Windows stay in the general stack.
    expect(general).toEqual(expect.arrayContaining(['ui-sans-serif', 'system-ui']));
    expect(linux).toEqual(general.filter((name) => name !== 'ui-sans-serif' && name !== 'system-ui'));
    expect(linux[0]).not.toBe('sans-serif');
  });
});
