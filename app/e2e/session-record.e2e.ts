import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest';

import { openBrowser, type BrowserSession } from './support/browser';
import { completeLoginPage, signInThroughBrowser, storedToken } from './support/sign-in';

const appUrl = inject('appUrl');
const accountUrl = inject('accountUrl');

const WORKBENCH = '工作区';
const EXPIRED = '登录已过期，请重新登录后继续操作。';

describe('session records from the account service', () => {
  let browser: BrowserSession;
  beforeEach(async () => {
    browser = await openBrowser();
  });
  afterEach(async () => {
    await browser.close();
  });

  it('a full record shows the workbench and survives a reload', async () => {
    const { page, context } = browser;
    await signInThroughBrowser(context, page, appUrl);
    await page.reload();
    await page.getByText(WORKBENCH, { exact: true }).waitFor({ timeout: 15_000 });
  });

  it('a reload draws the workbench from the remembered account while the session check is held', async () => {
    const { page, context } = browser;
    await signInThroughBrowser(context, page, appUrl, { displayName: '韩梅梅' });
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let asked = 0;
    await page.route('**/auth/session/me', async (route) => {
      asked += 1;
      await held;
      await route.continue();
    });
    await page.reload();
    await page.getByText(WORKBENCH, { exact: true }).waitFor({ timeout: 15_000 });
    await expect.poll(() => asked).toBe(1);
    await expect(page.getByLabel('账户菜单').textContent()).resolves.toContain('韩梅梅');
    release();
    await page.waitForResponse('**/auth/session/me');
    expect(await page.getByText(WORKBENCH, { exact: true }).isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: 'Login' }).count()).toBe(0);
  });

  it('a token revoked before a reload: the remembered account gives way to the sign-in screen with the banner', async () => {
    const { page, context } = browser;
    await signInThroughBrowser(context, page, appUrl);
    const token = await storedToken(page);
    const revoked = await fetch(`${accountUrl}/auth/logout`, { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
    expect(revoked.status).toBe(200);
    await page.reload();
    await page.getByText(EXPIRED).waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Login' }).waitFor();
    expect(await page.getByText(WORKBENCH, { exact: true }).count()).toBe(0);
    expect(await storedToken(page)).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem('tarnwell.desktopAuth.account'))).toBeNull();
  });

  it('a record without a phone asks for phone binding; cancelling signs out', async () => {
    const { page, context } = browser;
    await page.goto(appUrl);
    // The login page is closed only once its answer has arrived: closing it while the form is
    // still being posted can drop the post, and the attempt would never complete.
    await completeLoginPage(context, page, { phone: '' });
    await page.getByText('绑定手机号', { exact: true }).waitFor({ timeout: 15_000 });
    expect(await page.getByText(WORKBENCH, { exact: true }).count()).toBe(0);
    await page.getByRole('button', { name: '取消，重新登录' }).click();
    await page.getByRole('button', { name: 'Login' }).waitFor();
    expect(await storedToken(page)).toBeNull();
  });

  it('a record without a token shows the sign-in screen with the user row', async () => {
    const { page, context } = browser;
    await signInThroughBrowser(context, page, appUrl);
    await page.route('**/auth/session/me', async (route) => {
      const answer = await route.fetch();
      const body = await answer.json();
      delete body.token;
      await route.fulfill({ response: answer, json: body });
    });
    await page.reload();
    await page.getByRole('button', { name: '退出' }).waitFor({ timeout: 15_000 });
    await expect(page.locator('.cv-login-username').textContent()).resolves.toContain('测试用户');
    expect(await page.getByText(WORKBENCH, { exact: true }).count()).toBe(0);
  });

  it('a revoked token (401) ends the session at once with the expiry banner', async () => {
    const { page, context } = browser;
    await signInThroughBrowser(context, page, appUrl);
    const token = await storedToken(page);
    const revoked = await fetch(`${accountUrl}/auth/logout`, { method: 'POST', headers: { Authorization: `Bearer ${token}` } });
    expect(revoked.status).toBe(200);
    // A focus after the refresh gap triggers the session check.
    await page.waitForTimeout(3_100);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.getByText(EXPIRED).waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Login' }).waitFor();
    expect(await storedToken(page)).toBeNull();
    await page.getByRole('button', { name: '知道了' }).click();
    expect(await page.getByText(EXPIRED).count()).toBe(0);
  });

  it('a passing 5xx outage keeps the workbench and the token', async () => {
    const { page, context } = browser;
    await signInThroughBrowser(context, page, appUrl);
    let failures = 0;
    let answered = 0;
    await page.route('**/auth/session/me', async (route) => {
      if (failures < 2) {
        failures += 1;
        await route.fulfill({ status: 503, json: { code: 'unavailable', message: 'maintenance' } });
      } else {
        await route.continue();
        answered += 1;
      }
    });
    await page.waitForTimeout(3_100);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect.poll(() => failures, { timeout: 15_000 }).toBe(2);
    // Retries run with backoff (1 s, then 2 s) and then succeed.
    await expect.poll(() => answered, { timeout: 15_000 }).toBeGreaterThan(0);
    expect(await page.getByText(WORKBENCH, { exact: true }).isVisible()).toBe(true);
    expect(await page.getByText(EXPIRED).count()).toBe(0);
    expect(await storedToken(page)).toMatch(/^cvs_/);
  });

  it('signing out shows the sign-in screen without the banner and forgets the token', async () => {
    const { page, context } = browser;
    await signInThroughBrowser(context, page, appUrl);
    const token = await storedToken(page);
    await page.getByLabel('账户菜单').click();
    await page.getByRole('menuitem', { name: '退出登录' }).click();
    await page.getByRole('button', { name: 'Login' }).waitFor();
    expect(await page.getByText(EXPIRED).count()).toBe(0);
    expect(await storedToken(page)).toBeNull();
    const me = await fetch(`${accountUrl}/auth/session/me`, { headers: { Authorization: `Bearer ${token}` } });
    expect(me.status).toBe(401);
  });
});
