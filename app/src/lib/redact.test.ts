import { describe, expect, it } from 'vitest';

import { errorMessageText, isRequestTimeoutMessage, isSecretKey, NETWORK_FAILURE_MESSAGE, NO_HANDLER_MESSAGE, stringifyRedacted } from './redact';

describe('stringifyRedacted', () => {
  it('redacts secret-like keys at any depth and keeps the rest', () => {
    const text = stringifyRedacted({ accessToken: 'a', nested: { Password: 'b' }, name: 'kept' })!;
    const parsed = JSON.parse(text);
    expect(parsed).toEqual({ accessToken: '[redacted]', nested: { Password: '[redacted]' }, name: 'kept' });
    expect(text).toContain('\n  "name"');
  });

  it.each([
    ['apiKey', true],
    ['api_key', true],
    ['OPENAI_API_KEY', true],
    ['private_key', true],
    ['signingKey', true],
    ['clientSecret', true],
    ['credentials', true],
    ['grant', true],
    ['Cookie', true],
    ['authorization', true],
    ['key', false],
    ['keyboard', false],
    ['name', false],
    ['monkey', false],
  ])('isSecretKey(%s) is %s', (key, secret) => {
    expect(isSecretKey(key)).toBe(secret);
  });

  it('writes <circular> for a repeated reference and <unserializable> when conversion throws', () => {
    const looped: Record<string, unknown> = { a: 1 };
    looped.self = looped;
    expect(JSON.parse(stringifyRedacted(looped)!)).toEqual({ a: 1, self: '<circular>' });
    expect(stringifyRedacted({ big: 1n })).toBe('<unserializable>');
    expect(stringifyRedacted(undefined)).toBeUndefined();
  });
});

describe('errorMessageText', () => {
  it.each([
    [new Error('  boom  '), 'boom'],
    [{ message: ' ', data: { message: 'inner' } }, 'inner'],
    ['  plain text ', 'plain text'],
    [{ code: 7, token: 'x' }, '{\n  "code": 7,\n  "token": "[redacted]"\n}'],
  ])('gives the most useful text (%#)', (error, text) => {
    expect(errorMessageText(error)).toBe(text);
  });

  // The browser's and the host's bare English failures read in the interface's
  // language, wherever the error carries them; other texts are kept as they are.
  it.each([
    [new TypeError('Load failed'), NETWORK_FAILURE_MESSAGE],
    [new TypeError('Failed to fetch'), NETWORK_FAILURE_MESSAGE],
    [new TypeError('NetworkError when attempting to fetch resource.'), NETWORK_FAILURE_MESSAGE],
    [' load failed ', NETWORK_FAILURE_MESSAGE],
    [{ data: { message: 'Load failed' } }, NETWORK_FAILURE_MESSAGE],
    [new Error('Failed to open: Operation not supported'), NO_HANDLER_MESSAGE],
    ['Failed to open: no handler', NO_HANDLER_MESSAGE],
    [new Error('Failed to open: Permission denied'), '无法打开：Permission denied'],
    [new Error('Load failed: model list'), 'Load failed: model list'],
    [new Error('Failed to open /tmp/a.zip: No such file'), 'Failed to open /tmp/a.zip: No such file'],
    [new Error('请求失败'), '请求失败'],
  ])('maps bare failure texts (%#)', (error, text) => {
    expect(errorMessageText(error)).toBe(text);
  });
});

describe('isRequestTimeoutMessage', () => {
  it.each([
    [' Request timed out. ', true],
    ['REQUEST TIMED OUT.', true],
    ['Request timed out', false],
    [undefined, false],
  ])('%j → %s', (text, want) => {
    expect(isRequestTimeoutMessage(text)).toBe(want);
  });
});
