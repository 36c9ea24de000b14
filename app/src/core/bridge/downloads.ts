// Saving a file from the page through a download link. A browser takes the
// download from there and shows it itself. In the desktop window the host
// asks where with the native save dialog and tells the page how the download
// ended, so the page can say where the file went.
import { toast } from 'sonner';

import { errorMessageText } from '@/lib/redact';
import { hostBridge, type HostBridge } from './host';

export const DOWNLOAD_FINISHED_EVENT = 'corvina://download-finished';

export interface DownloadFinished {
  /** The address the download read; null for a data: address. */
  url: string | null;
  filename: string;
  status: 'saved' | 'cancelled' | 'failed';
  path: string | null;
  message: string | null;
}

/** A saved file: where it went in the desktop window; null in a browser, which shows that itself. */
export interface SavedFile {
  path: string | null;
}

export const REVEAL_DOWNLOAD_LABEL = '在文件夹中显示';

function clickLink(url: string, filename: string) {
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
  }
}

function awaitDownloadEnd(bridge: HostBridge, url: string): { ended: Promise<DownloadFinished>; stop: () => void } {
  let stop = () => {};
  const ended = new Promise<DownloadFinished>((resolve) => {
    stop = bridge.listen(DOWNLOAD_FINISHED_EVENT, (payload) => {
      const event = payload as DownloadFinished;
      if (event?.url !== url) return;
      stop();
      resolve(event);
    });
  });
  return { ended, stop };
}

/**
 * Saves the blob under the name. Resolves with where it went, or null when
 * the user cancelled the save dialog; rejects when the download failed.
 */
export async function saveBlob(blob: Blob, filename: string): Promise<SavedFile | null> {
  const url = URL.createObjectURL(blob);
  const bridge = hostBridge();
  if (!bridge) {
    try {
      clickLink(url, filename);
    } finally {
      setTimeout(() => URL.revokeObjectURL(url), 0);
    }
    return { path: null };
  }
  // Listening before the click: the download may end at any time after it.
  // The blob stays readable until the host has written it where the user chose.
  const { ended, stop } = awaitDownloadEnd(bridge, url);
  try {
    clickLink(url, filename);
    const event = await ended;
    if (event.status === 'failed') throw new Error(`下载失败：${event.message || filename}`);
    return event.status === 'saved' ? { path: event.path } : null;
  } finally {
    stop();
    URL.revokeObjectURL(url);
  }
}

async function reveal(path: string) {
  try {
    await hostBridge()?.host('opener', 'reveal_item_in_dir', { path });
  } catch (error) {
    toast.error(errorMessageText(error) || '打开文件夹失败。');
  }
}

/**
 * The one notice of a finished save: the caller's text, and in the desktop
 * window the full path with a way to show the file in its folder. Nothing
 * after a cancelled save dialog.
 */
export function announceSaved(text: string, saved: SavedFile | null): void {
  if (!saved) return;
  if (!saved.path) {
    toast.success(text);
    return;
  }
  const path = saved.path;
  toast.success(text, {
    description: `已保存到 ${path}`,
    duration: 10_000,
    action: { label: REVEAL_DOWNLOAD_LABEL, onClick: () => void reveal(path) },
  });
}
