import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const m = vi.hoisted(() => ({ toast: { success: vi.fn(), error: vi.fn() } }));
vi.mock('sonner', () => ({ toast: m.toast }));

import { announceSaved, DOWNLOAD_FINISHED_EVENT, REVEAL_DOWNLOAD_LABEL, saveBlob, type DownloadFinished } from './downloads';
import type { HostBridge, HostEventHandler } from './host';

const listeners = new Set<HostEventHandler>();
const host = vi.fn();
let clicked: { href: string; download: string }[] = [];
let revoked: string[] = [];
let made = 0;

function emit(event: Partial<DownloadFinished>) {
  const payload = { url: null, filename: 'x', status: 'saved', path: null, message: null, ...event };
  for (const handler of [...listeners]) handler(payload, DOWNLOAD_FINISHED_EVENT);
}

function inDesktopWindow() {
  window.__CORVINA__ = {
    host,
    listen: (event: string, handler: HostEventHandler) => {
      expect(event).toBe(DOWNLOAD_FINISHED_EVENT);
      listeners.add(handler);
      return () => listeners.delete(handler);
    },
  } as unknown as HostBridge;
}

beforeEach(() => {
  vi.clearAllMocks();
  listeners.clear();
  clicked = [];
  revoked = [];
  URL.createObjectURL = () => `blob:corvina-app://localhost/${++made}`;
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ href: this.href, download: this.download });
  });
});

afterEach(() => {
  delete window.__CORVINA__;
  vi.restoreAllMocks();
});

describe('saving a file in the desktop window', () => {
  it('waits for the end of its own download and names the path in one toast that can reveal it', async () => {
    inDesktopWindow();
    let settled = false;
    const saving = saveBlob(new Blob(['{}']), 'corvina-proj-2026-01-02.json').finally(() => (settled = true));
    const url = clicked[0]?.href;
    expect(clicked).toEqual([{ href: url, download: 'corvina-proj-2026-01-02.json' }]);

    emit({ url: 'blob:corvina-app://localhost/other', path: '/elsewhere/other.json' });
    await Promise.resolve();
    expect(settled).toBe(false);
    expect(revoked).toEqual([]); // the host still reads the blob

    emit({ url, path: '/home/u/Downloads/corvina-proj-2026-01-02.json' });
    const saved = await saving;
    expect(saved).toEqual({ path: '/home/u/Downloads/corvina-proj-2026-01-02.json' });
    expect(revoked).toEqual([url]);
    expect(listeners.size).toBe(0);

    announceSaved('工作区快照已下载。', saved);
    expect(m.toast.success).toHaveBeenCalledTimes(1);
    const [title, options] = m.toast.success.mock.calls[0];
    expect(title).toBe('工作区快照已下载。');
    expect(options.description).toBe('已保存到 /home/u/Downloads/corvina-proj-2026-01-02.json');
    expect(options.action.label).toBe(REVEAL_DOWNLOAD_LABEL);

    host.mockResolvedValueOnce(null).mockRejectedValueOnce('Path does not exist: /home/u/Downloads/corvina-proj-2026-01-02.json');
    options.action.onClick();
    expect(host).toHaveBeenCalledWith('opener', 'reveal_item_in_dir', { path: '/home/u/Downloads/corvina-proj-2026-01-02.json' });
    options.action.onClick(); // the file was moved away meanwhile
    await vi.waitFor(() => expect(m.toast.error).toHaveBeenCalledWith('Path does not exist: /home/u/Downloads/corvina-proj-2026-01-02.json'));
    expect(m.toast.error).toHaveBeenCalledTimes(1);
  });

  it.each([
    { end: { status: 'cancelled' as const }, outcome: { value: null } },
    { end: { status: 'failed' as const, message: 'No space left on device' }, outcome: { error: '下载失败：No space left on device' } },
    { end: { status: 'failed' as const, message: '' }, outcome: { error: '下载失败：report.md' } },
  ])('a download that ends $end.status settles with no file', async ({ end, outcome }) => {
    inDesktopWindow();
    const saving = saveBlob(new Blob(['# r']), 'report.md');
    const url = clicked[0].href;
    emit({ url, ...end });
    if ('error' in outcome) await expect(saving).rejects.toThrow(outcome.error);
    else await expect(saving).resolves.toBe(outcome.value);
    expect(revoked).toEqual([url]);
    expect(listeners.size).toBe(0);
    if (!('error' in outcome)) {
      announceSaved('已下载 report.md。', await saving);
      expect(m.toast.success).not.toHaveBeenCalled(); // the user cancelled: nothing to tell
    }
  });
});

describe('saving a file in a browser', () => {
  it('leaves the download to the browser and says only the caller\'s text', async () => {
    vi.useFakeTimers();
    try {
      const saved = await saveBlob(new Blob(['a']), 'a.txt');
      expect(saved).toEqual({ path: null });
      expect(clicked).toEqual([{ href: 'blob:corvina-app://localhost/' + made, download: 'a.txt' }]);
      expect(revoked).toEqual([]); // released after the click's turn, not during it
      vi.runAllTimers();
      expect(revoked).toEqual([clicked[0].href]);
      announceSaved('已下载 a.txt。', saved);
      expect(m.toast.success).toHaveBeenCalledWith('已下载 a.txt。');
      expect(m.toast.success.mock.calls[0]).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
