// Files for the composer: which travel with a prompt (images downscaled, PDFs),
// which go to the shared inbox, and the Markdown links written for them.

export const ATTACHMENT_LIMIT_BYTES = 8 * 1024 * 1024;
export const DOWNSCALE_THRESHOLD_BYTES = 1_500_000;
export const MAX_IMAGE_SIDE_PX = 2048;
export const JPEG_QUALITY = 0.82;
export const IMAGE_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
export const ACCEPTED_TYPES: readonly string[] = [...IMAGE_TYPES, 'application/pdf'];
export const INBOX_PREFIX = '.opencode/tarnwell/inbox/';

export interface ComposerAttachment {
  id: string;
  name: string;
  mimeType: string;
  size: number;
  kind: 'image' | 'file';
  file: File;
  /** An object URL for an image's preview; revoked when the attachment goes. */
  previewUrl?: string;
}

export type PreparedAttachment =
  | { status: 'ready'; attachment: ComposerAttachment }
  | { status: 'overflow'; file: File }
  | { status: 'unsupported'; file: File };

const typeOf = (file: Blob) => file.type || 'application/octet-stream';

/** Bytes of the data URL a file becomes: prefix, base64 body and 512 bytes of slack. */
export function estimateDataUrlSize(file: Blob): number {
  return `data:${typeOf(file)};base64,`.length + 4 * Math.ceil(file.size / 3) + 512;
}

export const attachmentId = (file: File) => [file.name, file.lastModified, file.size].join('-');

export async function prepareAttachment(
  file: File,
  limit = ATTACHMENT_LIMIT_BYTES,
  downscale: (file: File) => Promise<File> = downscaleImage,
): Promise<PreparedAttachment> {
  if (!ACCEPTED_TYPES.includes(file.type)) return { status: 'unsupported', file };
  const image = IMAGE_TYPES.includes(file.type);
  const sent = image ? await downscale(file) : file;
  if (estimateDataUrlSize(sent) > limit) return { status: 'overflow', file };
  return {
    status: 'ready',
    attachment: { id: attachmentId(sent), name: sent.name, mimeType: typeOf(sent), size: sent.size, kind: image ? 'image' : 'file', file: sent },
  };
}

/** The scale of an image whose longest side is above the maximum, else 1; sides rounded, at least 1 px. */
export function scaledSize(width: number, height: number, maxSide = MAX_IMAGE_SIDE_PX): { width: number; height: number } {
  const longest = Math.max(width, height);
  const scale = longest > maxSide ? maxSide / longest : 1;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

const baseName = (name: string) => name.replace(/\.[^./\\]*$/, '') || 'image';

/** A smaller JPEG of a large image, else the image itself. */
export async function downscaleImage(file: File): Promise<File> {
  if (!IMAGE_TYPES.includes(file.type) || file.type === 'image/gif' || file.size <= DOWNSCALE_THRESHOLD_BYTES) return file;
  if (typeof createImageBitmap !== 'function') return file;
  let bitmap: ImageBitmap | null = null;
  try {
    bitmap = await createImageBitmap(file);
    const { width, height } = scaledSize(bitmap.width, bitmap.height);
    let blob: Blob | null = null;
    if (typeof OffscreenCanvas === 'function') {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d');
      if (!context) return file;
      context.drawImage(bitmap, 0, 0, width, height);
      blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: JPEG_QUALITY });
    } else {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      if (!context) return file;
      context.drawImage(bitmap, 0, 0, width, height);
      blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', JPEG_QUALITY));
    }
    if (!blob || blob.size >= file.size) return file;
    return new File([blob], `${baseName(file.name)}.jpg`, { type: 'image/jpeg', lastModified: file.lastModified });
  } catch {
    return file;
  } finally {
    bitmap?.close();
  }
}

/** A file URI for a path or URI text, or null. */
export function toFileUri(value: string): string | null {
  const text = value.trim();
  if (!text) return null;
  if (/^(?:file|https?):\/\//i.test(text)) return encodeURI(text);
  if (/^[a-z]:\\/i.test(text)) return encodeURI(`file:///${text.replace(/\\/g, '/')}`);
  if (text.startsWith('\\\\')) return encodeURI(`file://${text.replace(/\\/g, '/').replace(/^\/+/, '')}`);
  if (text.startsWith('/')) return encodeURI(`file://${text}`);
  return null;
}

/** The distinct file URIs a clipboard or drop carries, in order. */
export function readTransferUris(data: Pick<DataTransfer, 'getData'> | null | undefined): string[] {
  if (!data) return [];
  const seen = new Set<string>();
  for (const format of ['text/uri-list', 'text/plain', 'text']) {
    let raw = '';
    try {
      raw = data.getData(format) ?? '';
    } catch {
      raw = '';
    }
    for (const line of raw.split(/\r?\n/)) {
      const trimmed = line.trim();
      if (!trimmed || trimmed.startsWith('#')) continue;
      const uri = toFileUri(trimmed);
      if (uri) seen.add(uri);
    }
  }
  return [...seen];
}

const LOCAL_ROOTS = 'Users|home|var|etc|opt|tmp|private|Volumes|Applications|mnt|media|srv';
const ABSOLUTE_LOCAL = new RegExp(`(?:^|\\s)/(?:${LOCAL_ROOTS})(?:/|$)`, 'i');

export function looksLikeLocalPath(value: string): boolean {
  const text = value.trim();
  if (!text) return false;
  if (/^file:\/\//i.test(text) || /^[a-z]:\\/i.test(text) || text.startsWith('\\\\')) return true;
  return ABSOLUTE_LOCAL.test(text) || /\s[a-z]:\\/i.test(text);
}

const escapeName = (name: string) => name.replace(/[\\[\]]/g, (c) => `\\${c}`);

/**
 * One Markdown line per file: a link where the file has a target. Object
 * URLs live only in this page, so a file whose target is one gets its name
 * alone: the prompt never carries a link that no one else can open.
 */
export function formatAttachmentLinks(files: ReadonlyArray<{ name?: string | null }>, targets: ReadonlyArray<string | null | undefined>): string {
  const lines: string[] = [];
  files.forEach((file, index) => {
    const name = escapeName(file.name?.trim() || 'file');
    const target = targets[index]?.trim();
    if (target && !/^blob:/i.test(target)) lines.push(`[${name}](${target})`);
    else lines.push(name);
  });
  return lines.join('\n');
}

export function toInboxPath(path: string): string {
  const normal = path.replace(/\\/g, '/').replace(/^(?:\.\/|\/)+/, '');
  if (!normal) return '';
  return normal.startsWith(INBOX_PREFIX) ? normal : `${INBOX_PREFIX}${normal}`;
}

export function overflowNotice(files: ReadonlyArray<{ name?: string }>): string {
  if (files.length === 1) return `${files[0].name?.trim() || '该文件'} 编码后超过 8MB 附件限制。`;
  return `${files.length} 个文件编码后超过 8MB 附件限制。`;
}
