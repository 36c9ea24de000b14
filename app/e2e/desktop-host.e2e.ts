import type { Server } from 'node:http';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';

import { createUpdateFeed } from '../../companions/account-service/update-feed.mjs';
import { openBrowser, type BrowserSession } from './support/browser';
import { callbackLinkFromService, installFakeDesktopHost } from './support/fake-desktop-host';

const appUrl = inject('appUrl');
const accountUrl = inject('accountUrl');

describe('in a desktop-host double', () => {
  let feed: { server: Server; key: { publicKeyText: string } };
  let feedUrl: string;
  let browser: BrowserSession;

  beforeAll(async () => {
    feed = createUpdateFeed({ version: '0.12.0' });
    await new Promise<void>((resolve) => feed.server.listen(0, '127.0.0.1', resolve));
    const address = feed.server.address();
    feedUrl = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/latest.json`;
  });
  afterAll(async () => {
    await new Promise<void>((resolve) => feed.server.close(() => resolve()));
  });
  beforeEach(async () => {
    browser = await openBrowser();
  });
  afterEach(async () => {
    await browser.close();
  });

  it('signs in from a second-launch callback link and announces the signed update in the account menu', async () => {
    const { page } = browser;
    await installFakeDesktopHost(page, { currentVersion: '0.11.199', feedUrl, publicKeyText: feed.key.publicKeyText });
    await page.goto(appUrl);
    await page.getByRole('button', { name: 'Login' }).waitFor();
    const link = await callbackLinkFromService(accountUrl);
    // A second launch delivers the link twice: as the native event and as an opened-URL notice.
    await page.evaluate((url) => {
      const emit = (window as unknown as { __corvinaTestEmit: (e: string, p: unknown) => void }).__corvinaTestEmit;
      emit('corvina:deep-link-native', [url]);
      emit('deep-link://new-url', [url]);
    }, link);
    await page.getByText('工作区', { exact: true }).waitFor({ timeout: 15_000 });
    await expect(page.evaluate(() => window.__TARNWELL__?.deepLinks)).resolves.toEqual([]);
    await page.getByLabel('账户菜单').click();
    const entry = page.getByRole('menuitem', { name: '有可用更新' });
    await entry.waitFor({ timeout: 15_000 });
    await entry.click();
    await page.waitForURL('**/settings/general');
    const calls = await page.evaluate(() => (window as unknown as { __corvinaTestHostCalls: unknown[][] }).__corvinaTestHostCalls);
    expect(calls.filter(([facility]) => facility === 'updater')).toEqual([['updater', 'check', { timeout: 8000 }]]);
  });

  it('signs in from the launch link and shows no update entry when the feed has nothing newer', async () => {
    const { page } = browser;
    const link = await callbackLinkFromService(accountUrl);
    await installFakeDesktopHost(page, { currentVersion: '0.12.0', feedUrl, publicKeyText: feed.key.publicKeyText, launchLinks: [link] });
    await page.goto(appUrl);
    await page.getByText('工作区', { exact: true }).waitFor({ timeout: 15_000 });
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tarnwell.updateLastCheckedAt')), { timeout: 10_000 }).toMatch(/^\d+$/);
    await page.getByLabel('账户菜单').click();
    await page.getByRole('menuitem', { name: '设置' }).waitFor();
    expect(await page.getByRole('menuitem', { name: '有可用更新' }).count()).toBe(0);
  });
});
