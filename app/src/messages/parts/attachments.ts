// Attachments of messages and tool results brought to one shape: a loadable
// URL, a file name and a media type.
import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord, trimmedText, type Props } from '@/workspace/events/stream-event';
import { recordOf } from '@/messages/timeline/text-utils';
import { decodeUri, isOutboxForm, normalizePathText, pathLabel, resolveOutboxPaths, stripQuery } from './local-paths';

export interface NormalizedAttachment {
  url: string;
  filename: string;
  mime: string;
  alt: string;
  title: string;
}

/** How local paths become URLs the page can load; absent outside the desktop window. */
export interface AttachmentContext {
  root: string | null;
  toAssetUrl?: (path: string) => string;
}

const IMAGE_TYPES: Record<string, string> = {
  avif: 'image/avif',
  bmp: 'image/bmp',
  gif: 'image/gif',
  heic: 'image/heic',
  heif: 'image/heif',
  ico: 'image/x-icon',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  svg: 'image/svg+xml',
  webp: 'image/webp',
};

const EXTENSIONS: Record<string, string> = Object.fromEntries(Object.entries(IMAGE_TYPES).map(([ext, type]) => [type, ext]));

export const isWebUrl = (text: string) => /^https?:\/\//i.test(text);
const extensionOf = (text: string) => /\.([a-z0-9]+)$/i.exec(stripQuery(text))?.[1]?.toLowerCase() ?? '';

/** A data URL's own type, else the image type of the file ending; "" when unknown. */
export function mediaTypeOf(value: string): string {
  const data = /^data:([^;,]+)/i.exec(value.trim());
  if (data) return data[1].toLowerCase();
  return IMAGE_TYPES[extensionOf(value.trim())] ?? '';
}

export function isImageAttachment(mime: string, url: string): boolean {
  return mime.toLowerCase().startsWith('image/') || /^data:image\//i.test(url) || extensionOf(url) in IMAGE_TYPES;
}

const LOCAL_ROOTS = /^\/(Users|home|tmp|var|private|Volumes|opt|etc|mnt|media|srv)\//;

function isLocalPathLike(text: string): boolean {
  return /^file:\/\//i.test(text) || /^[a-z]:[\\/]/i.test(text) || /^(\\\\|\/\/)/.test(text) || text.startsWith('~/') || LOCAL_ROOTS.test(text);
}

const firstOf = (source: Props, ...keys: string[]) => keys.map((key) => trimmedText(source[key])).find(Boolean) ?? '';

/** A path or URL as the page can load it; "" when it cannot be loaded. */
export function resolveAttachmentUrl(value: string, context: AttachmentContext): string {
  const text = value.trim();
  if (!text) return '';
  if (/^(data|blob|asset|corvina-asset):/i.test(text) || isWebUrl(text)) return text;
  if (!context.toAssetUrl) return '';
  if (isLocalPathLike(text)) return context.toAssetUrl(normalizePathText(text) || text);
  const candidates = resolveOutboxPaths(text, context.root);
  if (!candidates.length) return '';
  return context.toAssetUrl(isOutboxForm(text) ? candidates[candidates.length - 1] : candidates[0]);
}

function attachmentUrl(source: Props, mime: string, context: AttachmentContext): string {
  const data = trimmedText(source.data);
  if (data) {
    if (/^data:/i.test(data)) return data;
    if (mime) return `data:${mime};base64,${data}`;
  }
  return resolveAttachmentUrl(firstOf(source, 'url', 'src', 'path', 'filePath'), context);
}

/** One attachment record (or a bare URL text) normalised; null when it has nothing to load. */
export function normalizeAttachment(value: unknown, context: AttachmentContext, fallbackName = 'attachment'): NormalizedAttachment | null {
  const source: Props = typeof value === 'string' ? { url: value } : isRecord(value) ? value : {};
  const declared = firstOf(source, 'mime', 'mediaType', 'contentType');
  const url = attachmentUrl(source, declared, context);
  if (!url) return null;
  const location = firstOf(source, 'path', 'filePath', 'url', 'src');
  const mime = declared || mediaTypeOf(url) || mediaTypeOf(location);
  const segment = location && !/^data:/i.test(location) ? decodeUri(pathLabel(stripQuery(location))) : '';
  const extension = EXTENSIONS[mime];
  const filename = firstOf(source, 'filename', 'name', 'title', 'alt') || segment || (extension ? `${fallbackName}.${extension}` : fallbackName);
  return { url, filename, mime, alt: trimmedText(source.alt) || filename, title: trimmedText(source.title) || filename };
}

/** The images among a tool result's attachments and images, once each, first occurrence first. */
export function toolImages(state: unknown, context: AttachmentContext): NormalizedAttachment[] {
  const record = recordOf(state);
  const entries = [record.attachments, record.images].flatMap((list) => (Array.isArray(list) ? list : []));
  const seen = new Set<string>();
  const images: NormalizedAttachment[] = [];
  for (const entry of entries) {
    const attachment = normalizeAttachment(entry, context, 'image');
    if (!attachment || !isImageAttachment(attachment.mime, attachment.url)) continue;
    const key = `${attachment.url}\u0000${attachment.title}`;
    if (seen.has(key)) continue;
    seen.add(key);
    images.push(attachment);
  }
  return images;
}

/** The local path a file part names: its source path, else a URL that is not data, blob or web. */
export function localPathOfFilePart(part: StreamPart): string {
  const source = recordOf(part.source);
  if (source.type === 'file' || source.type === 'symbol') {
    const path = trimmedText(source.path);
    if (path) return path;
  }
  const url = trimmedText(part.url);
  return url && !/^(data|blob):/i.test(url) && !isWebUrl(url) ? url : '';
}

/** The image a save action writes: the URL path's last segment, else "{title}.png". */
export function savedImageName(url: string, title: string): string {
  if (!/^data:/i.test(url)) {
    try {
      const segment = pathLabel(decodeUri(new URL(url, 'http://localhost/').pathname));
      if (segment && segment !== '/') return segment;
    } catch {
      // fall through to the title
    }
  }
  return `${title}.png`;
}
