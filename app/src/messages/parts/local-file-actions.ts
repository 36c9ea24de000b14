// Showing a message's local file and saving a file or image from a URL.
import { saveBlob, type SavedFile } from '@/core/bridge/downloads';
import { hostBridge } from '@/core/bridge/host';
import { errorMessageText } from '@/lib/redact';
import { resolveOutboxPaths } from './local-paths';

export const DESKTOP_ONLY_MESSAGE = '只能在桌面端打开本地路径';

/**
 * Reveals the file in the file manager, trying each candidate place in turn.
 * A path named by the agent is never opened with its default handler: that
 * could run it.
 */
export async function revealMessageFile(path: string, root: string | null): Promise<void> {
  const bridge = hostBridge();
  if (!bridge) throw new Error(DESKTOP_ONLY_MESSAGE);
  const candidates = resolveOutboxPaths(path, root);
  if (!candidates.length) throw new Error('此消息的本地文件路径不可用。');
  let failure: unknown = null;
  for (const candidate of candidates) {
    try {
      await bridge.host('opener', 'reveal_item_in_dir', { path: candidate });
      return;
    } catch (error) {
      failure = error;
    }
  }
  throw new Error(errorMessageText(failure) || '打开文件失败。');
}

/** Saves a blob under a name; null when the user cancelled the save dialog (see saveBlob). */
export function downloadBlob(blob: Blob, name: string): Promise<SavedFile | null> {
  return saveBlob(blob, name);
}

export type FetchLike = (url: string, init?: RequestInit) => Promise<Response>;

/** Fetches the URL and saves its body; the answer's status is checked first. */
export async function saveUrlAs(fetcher: FetchLike, url: string, name: string): Promise<SavedFile | null> {
  const response = await fetcher(url);
  if (!response.ok) throw new Error(`下载失败，状态码 ${response.status}。`);
  return downloadBlob(await response.blob(), name);
}
