import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { openBrowser, type BrowserSession } from './support/browser';
import { signInThroughBrowser } from './support/sign-in';

const appUrl = inject('appUrl');

describe('command palette keyboard road', () => {
  let browser: BrowserSession;
  beforeAll(async () => {
    browser = await openBrowser();
    await signInThroughBrowser(browser.context, browser.page, appUrl);
  });
  afterAll(async () => {
    await browser.close();
  });

  it('Ctrl+K opens and closes the palette, always in root mode with an empty query', async () => {
    const { page } = browser;
    const palette = page.getByTestId('command-palette');
    await page.keyboard.press('Control+k');
    await palette.waitFor();
    await palette.getByText('6 个可用操作').waitFor();
    await page.keyboard.type('模型');
    await page.keyboard.press('Control+k');
    await palette.waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    await expect(page.getByPlaceholder('搜索操作...').inputValue()).resolves.toBe('');
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
  });

  it('filters as you type and opens the chosen item with Enter', async () => {
    const { page } = browser;
    await page.keyboard.press('Control+k');
    await page.keyboard.type('MODEL');
    const palette = page.getByTestId('command-palette');
    await palette.getByText('1 个可用操作').waitFor();
    await expect(palette.getByRole('option').allTextContents()).resolves.toEqual([expect.stringContaining('切换模型')]);
    await page.keyboard.press('Enter');
    await palette.waitFor({ state: 'detached' });
    await page.waitForURL('**/settings/general');
    await page.getByTestId('settings-screen').waitFor();
  });

  it('switches to session search and back, and shows the empty state', async () => {
    const { page } = browser;
    await page.keyboard.press('Control+k');
    await page.keyboard.type('搜索');
    await page.keyboard.press('Enter');
    await page.getByPlaceholder('搜索会话或工作区...').waitFor();
    await page.getByText('没有匹配项').waitFor();
    await page.getByRole('button', { name: '返回快捷操作' }).click();
    await page.getByPlaceholder('搜索操作...').waitFor();
    await page.keyboard.press('Escape');
  });
});
