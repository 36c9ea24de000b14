import { describe, expect, it } from 'vitest';

import { parseAuthCallbackUrl } from './auth-callback';

describe('parseAuthCallbackUrl', () => {
  it.each([
    ['corvina://auth-callback?status=success&grant=%20g1%20&provider=browser', { status: 'success', grant: 'g1', provider: 'browser', message: undefined }],
    ['corvina:///auth-callback?status=error&message=denied', { status: 'error', grant: undefined, provider: undefined, message: 'denied' }],
    ['http://127.0.0.1:5173/AUTH-CALLBACK?status=success', { status: 'success', grant: undefined, provider: undefined, message: undefined }],
    ['corvina-dev://Auth-Callback', { status: undefined, grant: undefined, provider: undefined, message: undefined }],
  ])('reads %s', (url, fields) => {
    expect(parseAuthCallbackUrl(url)).toEqual(fields);
  });

  it.each(['https://example.test/auth-callback/extra', 'corvina://import-bundle?x=1', 'not a url', ''])('ignores %j', (url) => {
    expect(parseAuthCallbackUrl(url)).toBeUndefined();
  });
});
