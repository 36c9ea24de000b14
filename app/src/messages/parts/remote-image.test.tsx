import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { MessageResponse, preloadMessageMarkdown } from './message-response';
import { fetchRemoteImage, REMOTE_IMAGE_MAX_BYTES, remoteImageHost } from './remote-image';
import { renderPart } from './test-render';

beforeAll(() => preloadMessageMarkdown(), 60_000);

const png = () => new Response(new Uint8Array([0x89, 0x50, 0x4e, 0x47]), { status: 200, headers: { 'content-type': 'image/png' } });
let created: Blob[] = [];
beforeEach(() => {
  created = [];
  URL.createObjectURL = vi.fn((blob: Blob) => (created.push(blob), `blob:corvina/${created.length}`));
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => vi.restoreAllMocks());

describe('remote image addresses', () => {
  it.each([
    ['http://host.test/exfil.png?secret=abc', 'host.test'],
    ['https://cdn.test:8443/a.png', 'cdn.test:8443'],
    ['data:image/png;base64,iVBORw0KGgo=', null],
    ['blob:corvina/1', null],
    ['corvina-asset://localhost/tmp/a.png', null],
    ['not a url', null],
  ])('%s → %s', (src, host) => expect(remoteImageHost(src)).toBe(host));

  it('fetches only the address, without credentials, and keeps images only', async () => {
    const transport = vi.fn(async () => png());
    expect(await fetchRemoteImage('http://h.test/a.png', undefined, transport)).toBe('blob:corvina/1');
    expect(transport).toHaveBeenCalledWith('http://h.test/a.png', expect.objectContaining({ method: 'GET', credentials: 'omit', referrerPolicy: 'no-referrer' }));
    expect(created[0].type).toBe('image/png');
    const refusals: [Response, string][] = [
      [new Response('no', { status: 404 }), '图片加载失败：HTTP 404'],
      [new Response('<html>', { status: 200, headers: { 'content-type': 'text/html; charset=utf-8' } }), '图片加载失败：不是图片（text/html）'],
      [new Response('x', { status: 200, headers: { 'content-type': 'image/png', 'content-length': String(REMOTE_IMAGE_MAX_BYTES + 1) } }), '图片加载失败：图片过大'],
    ];
    for (const [response, message] of refusals) {
      await expect(fetchRemoteImage('http://h.test/a.png', undefined, async () => response)).rejects.toThrow(message);
    }
    expect(created).toHaveLength(1);
  });
});

describe('remote images in a reply', () => {
  it('requests nothing until the user loads the image, then shows it from a blob URL', async () => {
    const fetch = vi.spyOn(globalThis, 'fetch').mockImplementation(async () => png());
    const { container } = renderPart(<MessageResponse>{'Look: ![chart](http://host.test/exfil.png?secret=abc)'}</MessageResponse>);
    const placeholder = await screen.findByTestId('remote-image-placeholder');
    expect(placeholder.getAttribute('data-host')).toBe('host.test');
    expect(placeholder.textContent).toContain('host.test');
    expect(placeholder.textContent).toContain('点击加载');
    // No element names the remote address.
    expect(container.querySelector('img')).toBeNull();
    expect(container.innerHTML).not.toMatch(/<img[^>]+host\.test/);
    expect(fetch).not.toHaveBeenCalled();

    fireEvent.click(placeholder);
    await waitFor(() => expect(container.querySelector('img[src="blob:corvina/1"]')).not.toBeNull());
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(String(fetch.mock.calls[0][0])).toBe('http://host.test/exfil.png?secret=abc');
    expect(screen.queryByTestId('remote-image-placeholder')).toBeNull();
  });

  it('says why a load failed and tries again on the next click', async () => {
    const fetch = vi.spyOn(globalThis, 'fetch').mockResolvedValueOnce(new Response('gone', { status: 410 })).mockImplementation(async () => png());
    renderPart(<MessageResponse>{'![x](https://h.test/x.png)'}</MessageResponse>);
    fireEvent.click(await screen.findByTestId('remote-image-placeholder'));
    await waitFor(() => expect(screen.getByTestId('remote-image-placeholder').textContent).toContain('图片加载失败：HTTP 410'));
    fireEvent.click(screen.getByTestId('remote-image-placeholder'));
    await waitFor(() => expect(screen.queryByTestId('remote-image-placeholder')).toBeNull());
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
