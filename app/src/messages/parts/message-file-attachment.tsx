import { Download, ExternalLink, FileText } from 'lucide-react';
import { memo } from 'react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { hostBridge } from '@/core/bridge/host';
import { isDesktopRuntime } from '@/core/bridge/runtime';
import { cn } from '@/lib/cn';
import type { StreamPart } from '@/workspace/events/message-folds';
import { IconActionButton } from '@/ui/icon-action-button';
import { normalizeAttachment } from './attachments';
import { CopyButton } from './copy-button';
import { fileAttachmentInfo } from './file-attachment-info';
import type { ImageRecord } from './image-record';
import { useLinkSafety } from './link-safety-context';
import { LinkSafetyProvider } from './link-safety-provider';
import { GuardedMessageImage } from './remote-image-placeholder';
import { useFileActions } from './use-file-actions';
import { useLocalPathConfirm } from './use-local-path-confirm';

export interface MessageFileAttachmentProps {
  part: StreamPart;
  workspaceConfig?: WorkspaceConnection | null;
  onPreviewImage?(image: ImageRecord): void;
  align?: 'start' | 'end';
}

function FileAttachment({ part, workspaceConfig, onPreviewImage, align = 'start' }: MessageFileAttachmentProps) {
  const info = fileAttachmentInfo(part);
  const { root, save } = useFileActions(workspaceConfig);
  const { confirmLink } = useLinkSafety();
  const confirm = useLocalPathConfirm(workspaceConfig);
  const opensLocally = Boolean(info.localPath && root && isDesktopRuntime());
  const opensLink = !opensLocally && Boolean(info.link);
  const bridge = hostBridge();
  const loaded = info.isImage
    ? normalizeAttachment({ url: info.url, path: info.localPath, mime: info.mime, filename: info.displayName }, { root, toAssetUrl: bridge ? (path) => bridge.convertFileSrc(path) : undefined })
    : null;
  const image: ImageRecord | null = loaded ? { src: loaded.url, alt: info.displayName, title: info.displayName } : null;
  const open = image ? () => onPreviewImage?.(image) : opensLocally ? () => confirm.request(info.localPath) : opensLink ? () => confirmLink(info.link) : null;
  const name = info.displayName;

  return (
    <div className={cn('my-1 flex flex-col gap-1', align === 'end' ? 'items-end' : 'items-start')}>
      {image ? (
        <GuardedMessageImage image={image} testId="message-file-image-preview" onPreviewImage={onPreviewImage} />
      ) : (
        <button
          type="button"
          data-testid="message-file-chip"
          disabled={!open}
          onClick={open ?? undefined}
          className="flex max-w-full items-center gap-2 rounded-md border border-border bg-muted/40 px-2.5 py-1.5 text-left text-sm enabled:hover:bg-accent disabled:cursor-default"
        >
          <FileText className="size-4 shrink-0 text-muted-foreground" aria-hidden />
          <span className="min-w-0 truncate">{name}</span>
          {info.mime ? <span className="shrink-0 text-xs text-muted-foreground">{info.mime}</span> : null}
        </button>
      )}
      <div data-testid="message-file-actions" data-message-file-actions={info.isImage ? 'image' : 'file'} className="flex items-center gap-0.5">
        {open ? <IconActionButton label={`打开 ${name}`} icon={ExternalLink} onClick={open} /> : null}
        {info.downloadable ? <IconActionButton label={`下载 ${name}`} icon={Download} onClick={() => void save(info.url, info.downloadName, 'file')} /> : null}
        {info.reference ? <CopyButton text={info.reference} label={`复制 ${name} 的引用`} /> : null}
      </div>
      {confirm.dialog}
    </div>
  );
}

/** A file part: an image drawn as such, anything else as a chip, with open, download and copy actions. */
export const MessageFileAttachment = memo(function MessageFileAttachment(props: MessageFileAttachmentProps) {
  return (
    <LinkSafetyProvider>
      <FileAttachment {...props} />
    </LinkSafetyProvider>
  );
});
