import { beforeEach, describe, expect, it } from 'vitest';

import { AUTH_ACCOUNT_KEY, AUTH_TOKEN_KEY, clearDesktopAuthToken, readStoredSession, writeDesktopAuthToken, writeStoredAccount } from './auth-storage';

const TOKEN = 'cvs_secret-token-1';
const confirmed = (token: string) => ({
  authenticated: true,
  token,
  user: { displayName: '李雷', phone: '138', email: 'li@example.test' },
  organization: { name: '研发部' },
  provider: 'dingtalk',
});

describe('remembered account', () => {
  beforeEach(() => {
    localStorage.clear();
    localStorage.setItem(AUTH_TOKEN_KEY, TOKEN);
  });

  it('is kept without the token and read back with the stored one', () => {
    writeStoredAccount(confirmed(TOKEN));
    expect(localStorage.getItem(AUTH_ACCOUNT_KEY)).not.toContain(TOKEN);
    expect(readStoredSession()).toEqual(confirmed(TOKEN));
  });

  it.each([
    ['a session for another token', () => writeStoredAccount(confirmed('cvs_other'))],
    ['a signed-out session', () => writeStoredAccount({ authenticated: false, token: TOKEN })],
  ])('is not written from %s', (_name, write) => {
    write();
    expect(localStorage.getItem(AUTH_ACCOUNT_KEY)).toBeNull();
    expect(readStoredSession()).toBeUndefined();
  });

  it.each([
    ['a new token', () => writeDesktopAuthToken('cvs_new'), false],
    ['an empty token', () => writeDesktopAuthToken(' '), false],
    ['sign-out', () => clearDesktopAuthToken(), false],
    ['the same token again', () => writeDesktopAuthToken(` ${TOKEN} `), true],
    ['an answer without a token', () => writeDesktopAuthToken(undefined), true],
  ])('after %s is kept: %s', (_name, change, kept) => {
    writeStoredAccount(confirmed(TOKEN));
    change();
    expect(localStorage.getItem(AUTH_ACCOUNT_KEY) !== null).toBe(kept);
    expect(readStoredSession() !== undefined).toBe(kept);
  });
});
