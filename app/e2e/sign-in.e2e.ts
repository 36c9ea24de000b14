import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest';

import { openBrowser, type BrowserSession } from './support/browser';
import { completeLoginPage, storedToken } from './support/sign-in';

const appUrl = inject('appUrl');

describe('sign-in in the browser', () => {
  let browser: BrowserSession;
  beforeEach(async () => {
    browser = await openBrowser();
  });
  afterEach(async () => {
    await browser.close();
  });

  it('signs in through the login page: attempt, browser visit, polling, exchange, workbench', async () => {
    const { page, context } = browser;
    await page.goto(appUrl);
    // The sign-in screen draws after the page's script has run: on a busy machine well after the load event.
    await page.getByRole('button', { name: 'Login' }).waitFor();
    expect(await page.getByText('工作区', { exact: true }).count()).toBe(0);
    await completeLoginPage(context, page, { displayName: '李雷' });
    await page.getByText('工作区', { exact: true }).waitFor({ timeout: 15_000 });
    expect(await storedToken(page)).toMatch(/^cvs_/);
    await expect(page.getByLabel('账户菜单').textContent()).resolves.toContain('李雷');
  });

  it('shows the Login button before the provider list arrives; a press waits for the list, then opens the login page', async () => {
    const { page, context } = browser;
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/auth/providers', async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(appUrl);
    const login = page.getByRole('button', { name: 'Login' });
    await login.waitFor();
    expect(await login.isEnabled()).toBe(true);
    let opened = false;
    const popup = context.waitForEvent('page').then((p) => {
      opened = true;
      return p;
    });
    await login.click();
    await page.getByRole('button', { name: 'Login...' }).waitFor();
    expect(opened).toBe(false);
    release();
    const loginPage = await popup;
    await loginPage.waitForLoadState();
    expect(new URL(loginPage.url()).pathname).toMatch(/^\/signin/);
    await loginPage.close();
  });

  it('exchanges a callback grant once, and a stale grant does not come back after sign-out', async () => {
    const { page, context } = browser;
    await page.goto(appUrl);
    const callback = await completeLoginPage(context, page);
    // The polling signs in; sign out again, then hand the same grant in as a link.
    await page.getByText('工作区', { exact: true }).waitFor({ timeout: 15_000 });
    await page.getByLabel('账户菜单').click();
    await page.getByRole('menuitem', { name: '退出登录' }).click();
    await page.getByRole('button', { name: 'Login' }).waitFor();
    const grant = new URL(callback).searchParams.get('grant');
    await page.goto(`${appUrl}/auth-callback?status=success&grant=${grant}`);
    await page.getByRole('button', { name: 'Login' }).waitFor();
    // The attempt was exchanged already, so the service refuses the grant; the app stays signed out.
    await page.getByText('登录凭证无效或已使用。').first().waitFor();
    expect(await storedToken(page)).toBeNull();
    expect(new URL(page.url()).pathname).toBe('/');
  });

  it('signs in from a fresh callback grant link', async () => {
    const { page, context } = browser;
    await page.goto(appUrl);
    // Start a login but deliver it through the callback link before the polling sees it.
    const popup = context.waitForEvent('page');
    await page.getByRole('button', { name: 'Login' }).click();
    const login = await popup;
    // Leave the app so its polling cannot complete the attempt first.
    await page.goto('about:blank');
    await login.locator('#sign-in').click();
    const callback = (await login.locator('#callback-link').getAttribute('href'))!;
    await login.close();
    const grant = new URL(callback).searchParams.get('grant');
    await page.goto(`${appUrl}/auth-callback?status=success&grant=${grant}&provider=browser`);
    await page.getByText('工作区', { exact: true }).waitFor({ timeout: 15_000 });
    expect(await storedToken(page)).toMatch(/^cvs_/);
    expect(new URL(page.url()).pathname).toBe('/');
  });
});
