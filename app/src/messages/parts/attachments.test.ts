import { describe, expect, it } from 'vitest';

import { isImageAttachment, mediaTypeOf, normalizeAttachment, resolveAttachmentUrl, savedImageName, toolImages, type AttachmentContext } from './attachments';

const desktop: AttachmentContext = { root: '/ws', toAssetUrl: (path) => `corvina-asset://localhost/${encodeURIComponent(path)}` };
const web: AttachmentContext = { root: '/ws' };
const asset = (path: string) => `corvina-asset://localhost/${encodeURIComponent(path)}`;

describe('media types', () => {
  it.each([
    ['data:image/webp;base64,AAAA', 'image/webp'],
    ['data:text/plain,hello', 'text/plain'],
    ['/tmp/a.JPG', 'image/jpeg'],
    ['https://x.test/pic.svg?v=2#z', 'image/svg+xml'],
    ['icon.ico', 'image/x-icon'],
    ['report.pdf', ''],
    ['noext', ''],
  ])('%s -> %j', (value, type) => {
    expect(mediaTypeOf(value)).toBe(type);
  });

  it.each([
    ['image/png', 'blob:x', true],
    ['', 'data:image/gif;base64,AA', true],
    ['', 'https://x.test/a.heic?x', true],
    ['application/pdf', 'https://x.test/a.pdf', false],
  ])('image(%s, %s) = %s', (mime, url, expected) => {
    expect(isImageAttachment(mime, url)).toBe(expected);
  });
});

describe('resolveAttachmentUrl', () => {
  it.each([
    ['data:image/png;base64,AA', desktop, 'data:image/png;base64,AA'],
    ['blob:abc', web, 'blob:abc'],
    ['https://x.test/a.png', web, 'https://x.test/a.png'],
    ['corvina-asset://localhost/x', web, 'corvina-asset://localhost/x'],
    ['file:///home/ana/a%20b.png', desktop, asset('/home/ana/a b.png')],
    ['/home/ana/a.png', desktop, asset('/home/ana/a.png')],
    ['C:\\pics\\a.png', desktop, asset('C:/pics/a.png')],
    ['outbox/chart.png', desktop, asset('/ws/.opencode/tarnwell/outbox/chart.png')],
    ['img/chart.png', desktop, asset('/ws/img/chart.png')],
    ['/home/ana/a.png', web, ''],
    ['img/chart.png', { root: null, toAssetUrl: desktop.toAssetUrl }, ''],
  ])('%s', (value, context, expected) => {
    expect(resolveAttachmentUrl(value, context)).toBe(expected);
  });
});

describe('normalizeAttachment', () => {
  it('builds a data URL from base64 data with a declared type', () => {
    expect(normalizeAttachment({ data: 'AAAA', mediaType: 'image/png' }, web)).toEqual({
      url: 'data:image/png;base64,AAAA',
      filename: 'attachment.png',
      mime: 'image/png',
      alt: 'attachment.png',
      title: 'attachment.png',
    });
  });

  it('names a file by its path and keeps a given title', () => {
    expect(normalizeAttachment({ path: '/home/ana/shot%201.png', title: 'Shot' }, desktop)).toMatchObject({ filename: 'Shot', title: 'Shot', mime: 'image/png' });
    expect(normalizeAttachment({ url: 'https://x.test/dir/chart.png?s=1' }, web)).toMatchObject({ filename: 'chart.png' });
  });

  it('drops what cannot be loaded', () => {
    expect(normalizeAttachment({ data: 'AAAA' }, web)).toBeNull();
    expect(normalizeAttachment({ path: '/home/a.png' }, web)).toBeNull();
    expect(normalizeAttachment(42, web)).toBeNull();
  });
});

describe('toolImages', () => {
  it('keeps images once, first occurrence first', () => {
    const state = {
      attachments: [{ url: 'https://x.test/a.png' }, { url: 'https://x.test/doc.pdf', mime: 'application/pdf' }],
      images: ['https://x.test/a.png', { url: 'https://x.test/b.png', title: 'B' }],
    };
    expect(toolImages(state, web).map((image) => [image.url, image.title])).toEqual([
      ['https://x.test/a.png', 'a.png'],
      ['https://x.test/b.png', 'B'],
    ]);
  });
});

describe('savedImageName', () => {
  it.each([
    ['https://x.test/p/My%20Pic.png?x=1', 'T', 'My Pic.png'],
    [asset('/home/ana/chart.png'), 'T', 'chart.png'],
    ['data:image/png;base64,AA', 'Chart', 'Chart.png'],
    ['https://x.test/', 'Chart', 'Chart.png'],
  ])('%s', (url, title, name) => {
    expect(savedImageName(url, title)).toBe(name);
  });
});
