import { describe, expect, it } from 'vitest';
import { isInsecureRemoteUrl, parseConnectRemoteLink, stripConnectRemoteParams, workerForLinkHost } from './connect-remote-link';

describe('parseConnectRemoteLink', () => {
  it.each([
    [
      'host form, bare host and port, accessToken, worker id, autoConnect YES',
      'corvina://connect-remote?tarnwellUrl=10.0.0.5:8787/&accessToken=%20tok%20&workerId=abcdef123456&autoConnect=YES',
      { tarnwellHostUrl: 'http://10.0.0.5:8787', tarnwellToken: 'tok', directory: null, displayName: 'Worker abcdef12', autoConnect: true },
    ],
    [
      'https path form, worker name wins over the id',
      'https://app.example/open/connect-remote?tarnwellHostUrl=https://h.example&tarnwellToken=t&workerName=%20Build%20box%20&workerId=zzz',
      { tarnwellHostUrl: 'https://h.example', tarnwellToken: 't', directory: null, displayName: 'Build box', autoConnect: false },
    ],
    [
      'dev scheme, bypassModal counts as autoConnect',
      'CORVINA-DEV://Connect-Remote?tarnwellHostUrl=http://127.0.0.1:1&tarnwellToken=t&bypassModal=on',
      { tarnwellHostUrl: 'http://127.0.0.1:1', tarnwellToken: 't', directory: null, displayName: null, autoConnect: true },
    ],
    [
      'the first present flag decides',
      'corvina://connect-remote?tarnwellHostUrl=h&tarnwellToken=t&autoConnect=no&bypassModal=1',
      { tarnwellHostUrl: 'http://h', tarnwellToken: 't', directory: null, displayName: null, autoConnect: false },
    ],
  ])('%s', (_name, url, want) => {
    expect(parseConnectRemoteLink(url)).toEqual(want);
  });

  it.each([
    ['no token', 'corvina://connect-remote?tarnwellHostUrl=h'],
    ['no host', 'corvina://connect-remote?tarnwellToken=t'],
    ['another action', 'corvina://import-bundle?tarnwellHostUrl=h&tarnwellToken=t'],
    ['another scheme', 'ftp://connect-remote?tarnwellHostUrl=h&tarnwellToken=t'],
    ['not a URL', 'connect-remote tarnwellHostUrl=h'],
  ])('%s is not a connect-remote link', (_name, url) => {
    expect(parseConnectRemoteLink(url)).toBeNull();
  });
});

describe('stripConnectRemoteParams', () => {
  it('keeps the path, the other parameters and the fragment', () => {
    expect(stripConnectRemoteParams('https://app.example/connect-remote?tarnwellUrl=h&accessToken=t&x=1&source=mail#top')).toBe('/connect-remote?x=1#top');
    expect(stripConnectRemoteParams('https://app.example/a?tarnwellToken=t')).toBe('/a');
    expect(stripConnectRemoteParams('https://app.example/a?x=1')).toBeNull();
  });
});

describe('isInsecureRemoteUrl', () => {
  it.each([
    ['http://10.0.0.5:8787', true],
    ['http://example.com', true],
    ['http://127.0.0.1:8787', false],
    ['http://127.9.9.9', false],
    ['http://localhost:1', false],
    ['http://[::1]:1', false],
    ['https://example.com', false],
  ])('%s -> %s', (url, insecure) => {
    expect(isInsecureRemoteUrl(url)).toBe(insecure);
  });
});

describe('workerForLinkHost', () => {
  const tarnwell = (id: string, tarnwellHostUrl: string) => ({ id, workspaceType: 'remote', remoteType: 'tarnwell', tarnwellHostUrl });
  const list = [
    { id: 'local', workspaceType: 'local', path: '/srv/box' },
    { id: 'oc', workspaceType: 'remote', remoteType: 'opencode', baseUrl: 'http://10.0.0.5:8787' },
    tarnwell('a', 'http://10.0.0.5:8787/'),
    tarnwell('b', 'https://box.example'),
  ];
  it.each([
    ['http://10.0.0.5:8787', 'a'],
    ['HTTP://10.0.0.5:8787//', 'a'],
    ['10.0.0.5:8787', 'a'],
    ['https://BOX.example', 'b'],
    ['http://box.example', null],
    ['http://10.0.0.5:9999', null],
  ])('%s -> %s', (host, id) => {
    expect(workerForLinkHost(list, { tarnwellHostUrl: host })?.id ?? null).toBe(id);
  });
});
