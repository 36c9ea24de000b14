// The files a session's recent messages touched, newest first, for the
// mention picker.
import { useMemo, useRef } from 'react';

import type { MessagePart, SessionMessage } from '@/clients/prompts/messages';
import { changedPlaces } from '@/lib/map-changed';

export const RECENT_FILES_LIMIT = 5;

const REMOTE_URL = /^(data:|blob:|https?:\/\/)/i;

/** A referenced path in the form the picker offers it; empty when nothing is left. */
export function normalizeReferencedPath(raw: string): string {
  let path = raw.trim();
  const cut = path.search(/[?#]/);
  if (cut >= 0) path = path.slice(0, cut);
  path = path.replace(/:\d+(?::\d+)?$/, '').replace(/\\/g, '/');
  while (path.startsWith('./')) path = path.slice(2);
  return path.replace(/\/+$/, '');
}

function fileUrlPath(url: string): string {
  if (!/^file:\/\//i.test(url)) return url;
  try {
    return decodeURIComponent(new URL(url).pathname);
  } catch {
    return '';
  }
}

function filePartPaths(part: Record<string, unknown>): string[] {
  const source = part.source as { type?: unknown; path?: unknown } | null | undefined;
  if ((source?.type === 'file' || source?.type === 'symbol') && typeof source.path === 'string') return [source.path];
  const url = typeof part.url === 'string' ? part.url.trim() : '';
  // A file:// URL is offered as its path; remote and inline data are no files of the workspace.
  if (!url || REMOTE_URL.test(url)) return [];
  return [fileUrlPath(url)];
}

function partPaths(part: MessagePart): string[] {
  if (part.type === 'file') return filePartPaths(part);
  if (part.type === 'patch') return Array.isArray(part.files) ? part.files.filter((file): file is string => typeof file === 'string') : [];
  if (part.type === 'tool') {
    const state = part.state as { status?: unknown; attachments?: unknown } | undefined;
    if (state?.status !== 'completed' || !Array.isArray(state.attachments)) return [];
    return state.attachments
      .filter((attachment): attachment is Record<string, unknown> => attachment?.type === 'file')
      .flatMap((attachment) => filePartPaths(attachment));
  }
  return [];
}

// The paths of one message, its newest part first. A streaming reply changes
// one message per delta; the others keep their objects, and their paths.
const pathsByMessage = new WeakMap<SessionMessage, string[]>();

function messagePaths(message: SessionMessage): string[] {
  const known = pathsByMessage.get(message);
  if (known) return known;
  const paths: string[] = [];
  const parts = message.parts ?? [];
  for (let p = parts.length - 1; p >= 0; p -= 1) {
    for (const raw of partPaths(parts[p])) {
      const path = normalizeReferencedPath(raw);
      if (path) paths.push(path);
    }
  }
  pathsByMessage.set(message, paths);
  return paths;
}

export function recentFilesFromMessages(messages: readonly SessionMessage[] | null | undefined): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const list = messages ?? [];
  for (let m = list.length - 1; m >= 0; m -= 1) {
    const message = list[m];
    if (!message) continue;
    for (const path of messagePaths(message)) {
      const key = path.toLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(path);
      if (out.length >= RECENT_FILES_LIMIT) return out;
    }
  }
  return out;
}

export interface RecentFiles {
  messages: readonly SessionMessage[];
  files: string[];
}

const samePaths = (a: readonly string[], b: readonly string[]) => a === b || (a.length === b.length && a.every((path, i) => path === b[i]));

/**
 * The recent files of `messages`, given those of the list before: a streamed
 * delta changes a message in place, and while the messages it changed name
 * the same paths as before, the files are the same, found with no walk
 * through the session.
 */
export function nextRecentFiles(previous: RecentFiles | null, messages: readonly SessionMessage[]): RecentFiles {
  if (previous) {
    if (previous.messages === messages) return previous;
    const places = changedPlaces(previous.messages, messages, 4);
    if (places && places.every((i) => samePaths(messagePaths(previous.messages[i]), messagePaths(messages[i])))) return { messages, files: previous.files };
  }
  return { messages, files: recentFilesFromMessages(messages) };
}

/** The recent files of a message list; the same array while they stay the same, so the composer is not drawn again on every delta. */
export function useRecentFiles(messages: readonly SessionMessage[]): string[] {
  const last = useRef<string[]>([]);
  return useMemo(() => {
    const files = recentFilesFromMessages(messages);
    const same = files.length === last.current.length && files.every((file, index) => file === last.current[index]);
    if (!same) last.current = files;
    return last.current;
  }, [messages]);
}
