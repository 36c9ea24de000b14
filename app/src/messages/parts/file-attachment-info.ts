// What a file part offers: where it lives, how it can be opened, downloaded
// and referred to, and how it is named.
import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord } from '@/workspace/events/stream-event';
import { isImageAttachment, isWebUrl, localPathOfFilePart, mediaTypeOf } from './attachments';
import { pathLabel } from './local-paths';

export interface FileAttachmentInfo {
  localPath: string;
  link: string;
  reference: string;
  displayName: string;
  downloadName: string;
  mime: string;
  url: string;
  isImage: boolean;
  downloadable: boolean;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const lastSegment = (value: string) => (value ? pathLabel(value.replace(/[?#].*$/s, '')) : '');

export function fileAttachmentInfo(part: StreamPart): FileAttachmentInfo {
  const source = isRecord(part.source) ? part.source : {};
  const url = text(part.url);
  const resourceUri = source.type === 'resource' ? text(source.uri) : '';
  const localPath = localPathOfFilePart(part);
  const link = isWebUrl(resourceUri) ? resourceUri : isWebUrl(url) ? url : '';
  const filename = text(part.filename);
  const displayName = filename || lastSegment(localPath) || lastSegment(resourceUri) || (/^data:/i.test(url) ? '' : lastSegment(url)) || url;
  const mime = text(part.mime) || mediaTypeOf(url) || mediaTypeOf(localPath);
  return {
    localPath,
    link,
    reference: localPath || resourceUri || url,
    displayName,
    downloadName: filename || displayName || 'attachment',
    mime,
    url,
    isImage: isImageAttachment(mime, url || localPath),
    downloadable: /^(data|blob):/i.test(url) || isWebUrl(url),
  };
}
