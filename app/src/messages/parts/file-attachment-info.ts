// What a file part offers: where it lives, how it can be opened, downloaded
// and referred to, and how it is named.
import type { StreamPart } from '@/workspace/events/message-folds';
import { trimmedText } from '@/workspace/events/stream-event';
import { recordOf } from '@/messages/timeline/text-utils';
import { isImageAttachment, isWebUrl, localPathOfFilePart, mediaTypeOf } from './attachments';
import { pathLabel, stripQuery } from './local-paths';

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

const lastSegment = (value: string) => (value ? pathLabel(stripQuery(value)) : '');

export function fileAttachmentInfo(part: StreamPart): FileAttachmentInfo {
  const source = recordOf(part.source);
  const url = trimmedText(part.url);
  const resourceUri = source.type === 'resource' ? trimmedText(source.uri) : '';
  const localPath = localPathOfFilePart(part);
  const link = isWebUrl(resourceUri) ? resourceUri : isWebUrl(url) ? url : '';
  const filename = trimmedText(part.filename);
  const displayName = filename || lastSegment(localPath) || lastSegment(resourceUri) || (/^data:/i.test(url) ? '' : lastSegment(url)) || url;
  const mime = trimmedText(part.mime) || mediaTypeOf(url) || mediaTypeOf(localPath);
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
