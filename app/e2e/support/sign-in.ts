import type { BrowserContext, Page } from 'playwright-core';

export interface LoginProfile {
  displayName?: string;
  phone?: string;
  email?: string;
}

/** Completes the login page the app opened in a new tab; returns the callback link it offers. */
export async function completeLoginPage(context: BrowserContext, page: Page, profile: LoginProfile = {}): Promise<string> {
  const popup = context.waitForEvent('page');
  await page.getByRole('button', { name: 'Login' }).click();
  const login = await popup;
  await login.waitForLoadState();
  await login.locator('#displayName').fill(profile.displayName ?? '测试用户');
  await login.locator('#phone').fill(profile.phone ?? '13800000000');
  await login.locator('#email').fill(profile.email ?? 'tester@example.test');
  await login.locator('#sign-in').click();
  const link = await login.locator('#callback-link').getAttribute('href');
  await login.close();
  if (!link) throw new Error('the login page offered no callback link');
  return link;
}

export async function signInThroughBrowser(context: BrowserContext, page: Page, appUrl: string, profile?: LoginProfile): Promise<void> {
  await page.goto(appUrl);
  await completeLoginPage(context, page, profile);
  await page.getByText('工作区', { exact: true }).waitFor({ timeout: 15_000 });
}

export async function storedToken(page: Page): Promise<string | null> {
  return page.evaluate(() => localStorage.getItem('tarnwell.desktopAuth.token'));
}
