import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  downscaleImage,
  estimateDataUrlSize,
  formatAttachmentLinks,
  looksLikeLocalPath,
  prepareAttachment,
  readTransferUris,
  scaledSize,
  toFileUri,
  toInboxPath,
} from './attachments';

const sized = (name: string, type: string, size: number) => new File([new Uint8Array(size)], name, { type, lastModified: 7 });

describe('estimateDataUrlSize', () => {
  it.each([
    [sized('a.png', 'image/png', 0), 'data:image/png;base64,'.length + 512],
    [sized('a.png', 'image/png', 3), 'data:image/png;base64,'.length + 4 + 512],
    [sized('a.pdf', 'application/pdf', 7_000_000), 'data:application/pdf;base64,'.length + 4 * Math.ceil(7_000_000 / 3) + 512],
    [new File([new Uint8Array(4)], 'x'), 'data:application/octet-stream;base64,'.length + 8 + 512],
  ])('%#', (file, want) => expect(estimateDataUrlSize(file)).toBe(want));
});

describe('prepareAttachment', () => {
  const smallerJpeg = async (file: File) => new File([new Uint8Array(400_000)], file.name.replace(/\.\w+$/, '.jpg'), { type: 'image/jpeg', lastModified: file.lastModified });

  it('sends a small image as it is, with an id of name, time and size', async () => {
    const downscale = vi.fn(async (file: File) => file);
    const result = await prepareAttachment(sized('shot.png', 'image/png', 1000), undefined, downscale);
    expect(result).toMatchObject({ status: 'ready', attachment: { id: 'shot.png-7-1000', name: 'shot.png', mimeType: 'image/png', kind: 'image', size: 1000 } });
    expect(downscale).toHaveBeenCalledOnce();
  });

  it('sends a large image as the smaller JPEG the downscaler made', async () => {
    const result = await prepareAttachment(sized('big.png', 'image/png', 3_000_000), undefined, smallerJpeg);
    expect(result).toMatchObject({ status: 'ready', attachment: { name: 'big.jpg', mimeType: 'image/jpeg', size: 400_000, kind: 'image' } });
  });

  it('refuses a 7 MB PDF that outgrows 8 MiB once encoded, and an image still too big after downscaling', async () => {
    expect((await prepareAttachment(sized('doc.pdf', 'application/pdf', 7_000_000))).status).toBe('overflow');
    expect((await prepareAttachment(sized('small.pdf', 'application/pdf', 1000))).status).toBe('ready');
    expect((await prepareAttachment(sized('huge.webp', 'image/webp', 7_000_000), undefined, async (f) => f)).status).toBe('overflow');
  });

  it.each([
    ['archive.zip', 'application/zip'],
    ['notes.txt', 'text/plain'],
    ['raw', ''],
  ])('%s is not an attachment type', async (name, type) => {
    expect((await prepareAttachment(sized(name, type, 10))).status).toBe('unsupported');
  });
});

describe('downscaleImage', () => {
  // A page that decodes bitmaps and encodes off screen; the encoder answers `encoded` bytes.
  function stubCanvas(width: number, height: number, encoded: number) {
    const close = vi.fn();
    const drawn: number[][] = [];
    const converted: unknown[] = [];
    vi.stubGlobal('createImageBitmap', vi.fn(async () => ({ width, height, close })));
    vi.stubGlobal(
      'OffscreenCanvas',
      class {
        constructor(
          public width: number,
          public height: number,
        ) {}
        getContext() {
          return { drawImage: (_b: unknown, x: number, y: number, w: number, h: number) => drawn.push([x, y, w, h]) };
        }
        async convertToBlob(options: unknown) {
          converted.push(options);
          return new Blob([new Uint8Array(encoded)], { type: 'image/jpeg' });
        }
      },
    );
    return { close, drawn, converted };
  }
  afterEach(() => vi.unstubAllGlobals());

  it('draws a large PNG at 2048 x 1536 and keeps the smaller JPEG, named after it', async () => {
    const page = stubCanvas(4000, 3000, 600_000);
    const out = await downscaleImage(sized('photo.final.png', 'image/png', 3_000_000));
    expect(page.drawn).toEqual([[0, 0, 2048, 1536]]);
    expect(page.converted).toEqual([{ type: 'image/jpeg', quality: 0.82 }]);
    expect({ name: out.name, type: out.type, size: out.size, lastModified: out.lastModified }).toEqual({ name: 'photo.final.jpg', type: 'image/jpeg', size: 600_000, lastModified: 7 });
    expect(page.close).toHaveBeenCalledOnce();
  });

  it('keeps the original when the JPEG is not smaller, and releases the bitmap', async () => {
    const page = stubCanvas(1600, 1200, 3_000_001);
    const file = sized('scan.webp', 'image/webp', 3_000_000);
    expect(await downscaleImage(file)).toBe(file);
    expect(page.drawn).toEqual([[0, 0, 1600, 1200]]);
    expect(page.close).toHaveBeenCalledOnce();
  });

  it.each([
    ['a 3 MB GIF', sized('anim.gif', 'image/gif', 3_000_000)],
    ['an image at the threshold', sized('small.png', 'image/png', 1_500_000)],
    ['a PDF', sized('doc.pdf', 'application/pdf', 3_000_000)],
  ])('leaves %s as it is', async (_name, file) => {
    const page = stubCanvas(4000, 3000, 10);
    expect(await downscaleImage(file)).toBe(file);
    expect(page.drawn).toEqual([]);
  });

  it('leaves the image as it is where the page cannot decode bitmaps', async () => {
    vi.stubGlobal('createImageBitmap', undefined);
    const file = sized('photo.png', 'image/png', 3_000_000);
    expect(await downscaleImage(file)).toBe(file);
  });
});

describe('scaledSize', () => {
  it.each([
    [4000, 3000, 2048, 1536],
    [3000, 4000, 1536, 2048],
    [2048, 100, 2048, 100],
    [10000, 1, 2048, 1],
  ])('%d x %d → %d x %d', (w, h, ww, hh) => expect(scaledSize(w, h)).toEqual({ width: ww, height: hh }));
});

describe('toInboxPath', () => {
  it.each([
    ['report.zip', '.opencode/tarnwell/inbox/report.zip'],
    ['./a/b.zip', '.opencode/tarnwell/inbox/a/b.zip'],
    ['/.opencode/tarnwell/inbox/x.zip', '.opencode/tarnwell/inbox/x.zip'],
    ['.opencode\\tarnwell\\inbox\\y.zip', '.opencode/tarnwell/inbox/y.zip'],
    ['', ''],
  ])('%s', (path, want) => expect(toInboxPath(path)).toBe(want));
});

describe('formatAttachmentLinks', () => {
  it('writes one Markdown link per file, escaping the name', () => {
    expect(formatAttachmentLinks([{ name: 'a[1].zip' }, { name: '' }], ['.opencode/tarnwell/inbox/a.zip', 'file:///tmp/x'])).toBe(
      '[a\\[1\\].zip](.opencode/tarnwell/inbox/a.zip)\n[file](file:///tmp/x)',
    );
  });
  it('never puts an object URL into the text: the name stands alone', () => {
    const text = formatAttachmentLinks([{ name: 'x.zip' }, { name: 'y.bin' }], ['blob:http://app/123', undefined]);
    expect(text).toBe('x.zip\ny.bin');
    expect(text).not.toContain('blob:');
  });
});

describe('toFileUri and readTransferUris', () => {
  it.each([
    ['/home/me/a b.txt', 'file:///home/me/a%20b.txt'],
    ['C:\\Users\\me\\x.txt', 'file:///C:/Users/me/x.txt'],
    ['\\\\server\\share\\f.txt', 'file://server/share/f.txt'],
    ['https://h/x y', 'https://h/x%20y'],
    ['relative/path', null],
    ['  ', null],
  ])('%s', (value, want) => expect(toFileUri(value)).toBe(want));

  it('reads the uri list, skips comments and keeps each URI once', () => {
    const data: Record<string, string> = { 'text/uri-list': '# copied\nfile:///tmp/a.zip\n', 'text/plain': '/tmp/a.zip\nnot a path', text: '' };
    expect(readTransferUris({ getData: (format: string) => data[format] ?? '' })).toEqual(['file:///tmp/a.zip']);
  });
});

describe('looksLikeLocalPath', () => {
  it.each([
    ['/Users/me/project/a.ts', true],
    ['see /home/me/x for details', true],
    ['C:\\work\\a.txt', true],
    ['file:///tmp/a', true],
    ['open D:\\x now', true],
    ['/api/v1/items', false],
    ['a/home/b', false],
    ['', false],
  ])('%s', (text, want) => expect(looksLikeLocalPath(text)).toBe(want));
});
