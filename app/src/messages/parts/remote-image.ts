// Images a reply names by a remote address. The address is the agent's
// writing, and a request for it carries whatever the address holds, so
// nothing is requested before the user asks: the page's policy allows no
// remote image origin, and a loaded image reaches the page as a blob URL
// through the platform's fetch (the host's in the desktop window).
import { platformFetch, type Transport } from '@/clients/http';

/** Beyond this an image is refused rather than held in memory. */
export const REMOTE_IMAGE_MAX_BYTES = 20 * 1024 * 1024;

/** The host an http(s) image address names; null for any other source (data, blob, local files). */
export function remoteImageHost(src: string): string | null {
  let url: URL;
  try {
    url = new URL(src.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return url.host || null;
}

/** Fetches the image once the user asked for it; the caller revokes the URL it gets. */
export async function fetchRemoteImage(src: string, signal?: AbortSignal, transport: Transport = platformFetch): Promise<string> {
  // No cookies or referrer travel with it: the address alone is requested.
  const response = await transport(src, { method: 'GET', credentials: 'omit', referrerPolicy: 'no-referrer', signal });
  if (!response.ok) throw new Error(`图片加载失败：HTTP ${response.status}`);
  const type = (response.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase();
  if (!type.startsWith('image/')) throw new Error(`图片加载失败：不是图片（${type || '未知类型'}）`);
  const declared = Number(response.headers.get('content-length') ?? '');
  if (Number.isFinite(declared) && declared > REMOTE_IMAGE_MAX_BYTES) throw new Error('图片加载失败：图片过大');
  const bytes = await response.arrayBuffer();
  if (bytes.byteLength > REMOTE_IMAGE_MAX_BYTES) throw new Error('图片加载失败：图片过大');
  return URL.createObjectURL(new Blob([bytes], { type }));
}
