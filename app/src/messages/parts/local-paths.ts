// Local file paths named by the agent: recognising them in inline code and
// attachments, and the candidate places a relative path may live in.
import type { WorkspaceConnection } from '@/clients/workspace-connection';

const QUOTE_PAIRS: ReadonlyArray<readonly [string, string]> = [
  ['"', '"'],
  ["'", "'"],
  ['`', '`'],
  ['\u201c', '\u201d'],
  ['\u2018', '\u2019'],
];

/** Removes one pair of matching enclosing quotes. */
export function stripEnclosingQuotes(text: string): string {
  if (text.length < 2) return text;
  const pair = QUOTE_PAIRS.find(([open, close]) => text.startsWith(open) && text.endsWith(close));
  return pair ? text.slice(1, -1) : text;
}

/** The text URI-decoded; as it is when it is not valid percent-encoding. */
export function decodeUri(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The text without its query or fragment. */
export const stripQuery = (text: string) => text.replace(/[?#].*$/s, '');

/**
 * A path text as written by the agent, brought to one form: no query or
 * fragment, no ":line[:column]", no "file://", forward slashes, no trailing
 * slash. Empty for an empty or multi-line text.
 */
export function normalizePathText(raw: string): string {
  let text = stripQuery(raw).trim();
  if (!text || /[\r\n]/.test(text)) return '';
  text = text.replace(/:\d+(?::\d+)?$/, '');
  if (/^file:\/\//i.test(text)) text = decodeUri(text.slice('file://'.length));
  return text.replace(/\\/g, '/').replace(/\/+$/, '');
}

/** Absolute on any desktop: a drive path, a UNC path, "/..." or "~/...". */
export function isLocalFilePath(path: string): boolean {
  const slashed = path.replace(/\\/g, '/');
  return /^[a-z]:\//i.test(slashed) || slashed.startsWith('/') || slashed.startsWith('~/');
}

export function pathLabel(path: string): string {
  const segments = path.split(/[\\/]/).filter(Boolean);
  return segments[segments.length - 1] ?? path;
}

export interface LocalPathReference {
  path: string;
  label: string;
}

/** The local file an inline code span names, or null when it is ordinary code. */
export function localPathOfInlineCode(text: string): LocalPathReference | null {
  const path = normalizePathText(stripEnclosingQuotes(text.trim()));
  if (!path || !isLocalFilePath(path)) return null;
  return { path, label: pathLabel(path) };
}

function joinPath(root: string, child: string): string {
  const sep = root.includes('\\') ? '\\' : '/';
  return `${root.replace(/[\\/]+$/, '')}${sep}${child.replace(/^[\\/]+/, '').replace(/[\\/]/g, sep)}`;
}

const OUTBOX = '.opencode/tarnwell/outbox/';

/** Where a path named in a message may be, best guess first; [] when it cannot be placed. */
export function resolveOutboxPaths(path: string, root: string | null | undefined): string[] {
  const normalized = normalizePathText(path);
  if (!normalized) return [];
  if (isLocalFilePath(normalized)) return [normalized];
  const base = root?.trim();
  if (!base) return [];
  const candidates = [joinPath(base, normalized)];
  if (normalized.startsWith('tarnwell/outbox/')) candidates.push(joinPath(base, OUTBOX + normalized.slice('tarnwell/outbox/'.length)));
  else if (normalized.startsWith('outbox/')) candidates.push(joinPath(base, OUTBOX + normalized.slice('outbox/'.length)));
  else if (!normalized.startsWith('.opencode/')) candidates.push(joinPath(base, OUTBOX + normalized));
  return [...new Set(candidates.map((candidate) => candidate.trim()).filter(Boolean))];
}

/** True when the path is one of the two outbox forms, whose real place is the outbox folder. */
export const isOutboxForm = (path: string) => /^(tarnwell\/)?outbox\//.test(normalizePathText(path));

/** The folder relative paths of a message are resolved against; null for remote workspaces. */
export function workspaceRootOf(config: WorkspaceConnection | null | undefined): string | null {
  const workspace = config?.workspace;
  if (!workspace || workspace.workspaceType === 'remote') return null;
  return workspace.path?.trim() || workspace.directory?.trim() || config.directory?.trim() || null;
}
