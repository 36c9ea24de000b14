// The composer's attachments: files chosen, dropped or pasted are attached
// (images downscaled), refused when too big, or uploaded to the workspace's
// shared inbox with links written into the prompt.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState, type ClipboardEvent, type DragEvent } from 'react';
import type { TarnwellServerInfo } from '@/clients/native/types';
import { scopeUploadInbox } from '@/clients/server/scope-actions';
import { resolveServerScope } from '@/clients/server/scope';
import { isRemoteWorkspace, type WorkspaceConnection } from '@/clients/workspace-connection';
import { errorMessageText } from '@/lib/redact';
import type { ComposerNoticeValue } from '../composer/use-composer-notice';
import { formatAttachmentLinks, looksLikeLocalPath, overflowNotice, prepareAttachment, readTransferUris, toInboxPath, type ComposerAttachment } from './attachments';

export interface ComposerAttachmentsInput {
  connection: WorkspaceConnection | null;
  serverInfo: TarnwellServerInfo | null;
  insertText(text: string, options?: { newLine?: boolean }): void;
  showNotice(notice: ComposerNoticeValue): void;
}

const NO_INBOX = '当前工作区不可用共享收件箱。';
const NO_INBOX_PATH = '上传文件后未返回可用的收件箱路径。';
export const REMOTE_PATH_WARNING = '当前工作线程在远端运行。请将本地文件上传到共享收件箱，而不是直接粘贴本地路径。';

const releaseUrl = (attachment: ComposerAttachment) => {
  if (attachment.previewUrl) URL.revokeObjectURL(attachment.previewUrl);
};

function filesOf(data: DataTransfer | null): File[] {
  if (!data) return [];
  if (data.files?.length) return [...data.files];
  return [...(data.items ?? [])].filter((item) => item.kind === 'file').flatMap((item) => item.getAsFile() ?? []);
}

export function useComposerAttachments(input: ComposerAttachmentsInput) {
  const queryClient = useQueryClient();
  const [attachments, setAttachments] = useState<ComposerAttachment[]>([]);
  // The attachments as last set (read by the handlers between renders).
  const current = useRef(attachments);
  const latest = useRef(input);
  latest.current = input;
  const fileInputRef = useRef<HTMLInputElement>(null);
  const inboxInputRef = useRef<HTMLInputElement>(null);

  // Every preview URL goes with its attachment, and all of them with the composer.
  useEffect(() => () => current.current.forEach(releaseUrl), []);

  const remove = useCallback((id: string) => {
    current.current.filter((item) => item.id === id).forEach(releaseUrl);
    current.current = current.current.filter((item) => item.id !== id);
    setAttachments(current.current);
  }, []);
  const clear = useCallback(() => {
    if (!current.current.length) return;
    current.current.forEach(releaseUrl);
    current.current = [];
    setAttachments(current.current);
  }, []);

  // Preview URLs are made here, outside the state update, so each is made once.
  const attach = (ready: ComposerAttachment[]) => {
    const known = new Set(current.current.map((item) => item.id));
    const added: ComposerAttachment[] = [];
    for (const attachment of ready) {
      if (known.has(attachment.id)) continue;
      known.add(attachment.id);
      added.push(attachment.kind === 'image' ? { ...attachment, previewUrl: URL.createObjectURL(attachment.file) } : attachment);
    }
    if (!added.length) return;
    current.current = [...current.current, ...added];
    setAttachments(current.current);
  };

  async function scope() {
    const { connection, serverInfo } = latest.current;
    const resolved = connection ? await resolveServerScope(connection, serverInfo) : null;
    if (!resolved) throw new Error(NO_INBOX);
    return resolved;
  }

  async function uploadAll(files: File[]): Promise<string[]> {
    const target = await scope();
    const paths: string[] = [];
    for (const file of files) {
      const answer = await scopeUploadInbox(target, file);
      paths.push(toInboxPath(answer?.path ?? ''));
    }
    return paths;
  }

  const invalidateInbox = () => void queryClient.invalidateQueries({ queryKey: ['desktop', 'tarnwell-inbox'] });

  /** Files that cannot travel with the prompt: uploaded to the inbox, or named in the text without a connection. */
  async function linkUnsupported(files: File[], targets: ReadonlyArray<string | undefined>) {
    const { connection, insertText, showNotice } = latest.current;
    const fallback = formatAttachmentLinks(files, targets);
    if (!connection) {
      if (!fallback) return showNotice({ tone: 'warning', title: '不支持的附件类型。' });
      insertText(fallback, { newLine: true });
      return showNotice({ tone: 'info', title: '已为不支持的文件插入链接。' });
    }
    try {
      const paths = await uploadAll(files);
      const links = formatAttachmentLinks(
        files.filter((_, i) => paths[i]),
        paths.filter(Boolean),
      );
      if (!links) throw new Error(NO_INBOX_PATH);
      insertText(links, { newLine: true });
      invalidateInbox();
      showNotice({
        tone: 'success',
        title: files.length === 1 ? `已将 ${files[0].name || '文件'} 上传到共享收件箱并插入链接。` : `已将 ${files.length} 个文件上传到共享收件箱并插入链接。`,
      });
    } catch (error) {
      if (fallback) {
        insertText(fallback, { newLine: true });
        showNotice({ tone: 'warning', title: '无法上传到共享收件箱，已改为插入本地文件链接。' });
      } else showNotice({ tone: 'error', title: errorMessageText(error) || NO_INBOX });
    }
  }

  /** The inbox chooser (and pasted files over the limit): upload, then link. */
  async function uploadToInbox(files: File[], options: { fallbackLinks?: string; silent?: boolean } = {}) {
    const { connection, insertText, showNotice } = latest.current;
    try {
      if (!files.length) return;
      if (!connection) throw new Error(NO_INBOX);
      if (!options.silent) {
        const what = files.length === 1 ? files[0].name || '文件' : `${files.length} 个文件`;
        showNotice({ tone: 'info', title: `正在将 ${what} 上传到共享收件箱…` });
      }
      const paths = await uploadAll(files);
      const links = formatAttachmentLinks(
        files.filter((_, i) => paths[i]),
        paths.filter(Boolean),
      );
      if (!links) throw new Error(NO_INBOX_PATH);
      insertText(links, { newLine: true });
      invalidateInbox();
      const names = files.map((file) => file.name.trim()).filter(Boolean);
      showNotice({ tone: 'success', title: names.length ? `已上传到共享收件箱：${names.join(', ')}` : `已将 ${files.length} 个文件上传到共享收件箱。` });
    } catch (error) {
      if (options.fallbackLinks) {
        insertText(options.fallbackLinks, { newLine: true });
        showNotice({ tone: 'warning', title: '无法上传到共享收件箱，已改为插入可用文件链接。' });
      } else showNotice({ tone: 'error', title: errorMessageText(error) || NO_INBOX });
    } finally {
      if (inboxInputRef.current) inboxInputRef.current.value = '';
    }
  }

  /** Chosen or dropped files: attach what fits, refuse what is too big, link the rest. */
  async function addFiles(files: File[]) {
    const results = await Promise.all(files.map((file) => prepareAttachment(file)));
    attach(results.flatMap((result) => (result.status === 'ready' ? [result.attachment] : [])));
    const overflow = results.flatMap((result) => (result.status === 'overflow' ? [result.file] : []));
    if (overflow.length) latest.current.showNotice({ tone: 'warning', title: overflowNotice(overflow) });
    const unsupported = results.flatMap((result) => (result.status === 'unsupported' ? [result.file] : []));
    if (unsupported.length) await linkUnsupported(unsupported, []);
    if (fileInputRef.current) fileInputRef.current.value = '';
  }

  /** Files on the clipboard: returns true when the paste was taken over. */
  function pasteFiles(event: ClipboardEvent<HTMLTextAreaElement>): boolean {
    const files = filesOf(event.clipboardData);
    const { connection, showNotice } = latest.current;
    if (files.length) {
      event.preventDefault();
      if (!connection) {
        showNotice({ tone: 'warning', title: '粘贴文件前请先连接工作区。' });
        return true;
      }
      const uris = readTransferUris(event.clipboardData);
      void (async () => {
        const results = await Promise.all(files.map((file) => prepareAttachment(file)));
        attach(results.flatMap((result) => (result.status === 'ready' ? [result.attachment] : [])));
        const unsupported: File[] = [];
        const unsupportedTargets: Array<string | undefined> = [];
        const overflow: File[] = [];
        const overflowTargets: Array<string | undefined> = [];
        results.forEach((result, index) => {
          if (result.status === 'unsupported') {
            unsupported.push(result.file);
            unsupportedTargets.push(uris[index]);
          } else if (result.status === 'overflow') {
            overflow.push(result.file);
            overflowTargets.push(uris[index]);
          }
        });
        if (unsupported.length) await linkUnsupported(unsupported, unsupportedTargets);
        if (overflow.length) {
          const fallback = overflowTargets.some(Boolean) ? formatAttachmentLinks(overflow, overflowTargets) : undefined;
          await uploadToInbox(overflow, { fallbackLinks: fallback });
        }
      })();
      return true;
    }
    const text = event.clipboardData.getData('text/plain') || event.clipboardData.getData('text');
    if (connection && isRemoteWorkspace(connection.workspace) && looksLikeLocalPath(text)) {
      showNotice({ tone: 'warning', title: REMOTE_PATH_WARNING, actionLabel: '上传到共享收件箱', onAction: () => inboxInputRef.current?.click() });
    }
    return false;
  }

  const dropHandlers = {
    onDragOver(event: DragEvent) {
      if (![...(event.dataTransfer?.types ?? [])].includes('Files')) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    },
    onDrop(event: DragEvent) {
      const files = filesOf(event.dataTransfer);
      if (!files.length) return;
      event.preventDefault();
      void addFiles(files);
    },
  };

  return { attachments, remove, clear, restore: attach, addFiles, uploadToInbox, pasteFiles, dropHandlers, fileInputRef, inboxInputRef };
}
