import { describe, expect, it } from 'vitest';

import { canSaveCredentials, dingTalkIdentityInput, feishuIdentityInput, identityLine, sendResultText } from './channels';
import { toQrImageSource } from './qr';

// A 1x1 transparent PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

describe('toQrImageSource', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    [PNG, `data:image/png;base64,${PNG}`],
    [`  ${PNG.slice(0, 30)}\n${PNG.slice(30)} `, `data:image/png;base64,${PNG}`],
    ['/9j/4AAQSkZJRgABAQ==', 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ=='],
    ['R0lGODlhAQABAAAAACw=', 'data:image/gif;base64,R0lGODlhAQABAAAAACw='],
    ['UklGRhYAAABXRUJQVlA4', 'data:image/webp;base64,UklGRhYAAABXRUJQVlA4'],
  ])('%j is shown as %j', async (source, want) => {
    expect(await toQrImageSource(source)).toBe(want);
  });

  it.each(['https://login.example.test/qr?session=abc', 'corvina-wechat://login?session=abc', 'QUJDRA=='])(
    'the text %j is drawn as a PNG QR code',
    async (source) => {
      const image = await toQrImageSource(source);
      expect(image).toMatch(/^data:image\/png;base64,iVBOR/);
      expect(image).not.toContain(source);
    },
  );
});

describe('identity forms', () => {
  const existing = [{ id: 'feishu-1', enabled: true, running: true }];

  it('with an existing identity a new App ID alone is sent with that id and no secret', () => {
    const form = { appId: ' cli_new ', secret: '  ', enabled: true };
    expect(canSaveCredentials(form, existing)).toBe(true);
    const input = feishuIdentityInput(form, existing);
    expect(input).toEqual({ id: 'feishu-1', appId: 'cli_new', appSecret: undefined, enabled: true });
    expect(JSON.parse(JSON.stringify(input))).not.toHaveProperty('appSecret');
  });

  it.each([
    [{ appId: 'ding', secret: '', enabled: true }, [], false],
    [{ appId: '', secret: 'x', enabled: true }, [], false],
    [{ appId: 'ding', secret: 'x', enabled: true }, [], true],
    [{ appId: 'ding', secret: '', enabled: false }, [{ id: 'ding-1' }], true],
  ])('saving %j over %j is allowed: %s', (form, identities, want) => {
    expect(canSaveCredentials(form, identities)).toBe(want);
  });

  it('a DingTalk identity saved without a new secret keeps the stored one', () => {
    expect(dingTalkIdentityInput({ appId: 'ding', secret: ' ', enabled: false }, [{ id: 'ding-1' }])).toEqual({
      id: 'ding-1',
      clientId: 'ding',
      clientSecret: undefined,
      enabled: false,
    });
  });

  it.each([
    [{ id: 'a', enabled: true, running: true, access: 'open', appId: 'cli' }, '已启用 · 运行中 · open · cli'],
    [{ id: 'a', enabled: false, running: false }, '已禁用 · 已停止'],
  ])('%j reads %s', (identity, want) => {
    expect(identityLine(identity)).toBe(want);
  });

  it.each([
    [{ sent: 0, attempted: 1, reason: 'no enabled feishu identity' }, '已发送 0/1 · no enabled feishu identity'],
    [{ sent: 1, attempted: 1, reason: null }, '已发送 1/1'],
  ])('the send answer %j reads %s', (answer, want) => {
    expect(sendResultText(answer)).toBe(want);
  });
});
