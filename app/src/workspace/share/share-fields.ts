// The fields the share panel shows for a workspace, and the small file and
// text routines of sharing and export.
import type { TarnwellServerInfo, WorkspaceInfo } from '@/clients/native/types';
import { TarnwellServerError } from '@/clients/server/request';
import { saveBlob, type SavedFile } from '@/core/bridge/downloads';

export const shareFieldLabels = {
  workerUrl: 'Workspace URL',
  password: 'Password',
  collaboratorToken: 'Collaborator token',
  workerHint: 'Use this URL from another device to connect to the current workspace.',
  workerResolvingHint: 'Corvina is still resolving the mounted workspace URL. The host URL is shown for now.',
  passwordOwnerHint: 'Use the owner token when the remote client needs to answer approvals.',
  collaboratorHint: 'Use this token for collaborator access.',
  collaboratorHostHint: 'Collaborators can use this token to connect to the current host.',
  connectedWithHint: 'This remote workspace can be reopened with the current connection token.',
  opencodeBaseUrl: 'OpenCode base URL',
  path: 'Path',
  directRuntimeNote: '此本地工作区以直连模式运行，可用的共享功能有限。',
} as const;

export type ShareFieldKey = 'worker-url' | 'owner-token' | 'collaborator-token' | 'opencode-base-url' | 'path';

export interface ShareField {
  key: ShareFieldKey;
  label: string;
  value: string;
  openable?: boolean;
  secret?: boolean;
  hint?: string;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const raw = (value: unknown) => (typeof value === 'string' ? value : '');

/** The host URL with "/w/<id>" (percent-encoded) unless it already ends with it; null without an id. */
function mountedUrl(host: string, workspaceId: string): { url: string; resolved: boolean } {
  const base = host.replace(/\/+$/, '');
  const id = workspaceId.trim();
  if (/\/w\/[^/]+$/.test(base)) return { url: base, resolved: true };
  if (!id) return { url: base, resolved: false };
  return { url: `${base}/w/${encodeURIComponent(id)}`, resolved: true };
}

export function buildShareFields({
  workspace,
  serverInfo,
  workspaceScopeId,
}: {
  workspace: WorkspaceInfo | null | undefined;
  serverInfo: TarnwellServerInfo | null | undefined;
  workspaceScopeId?: string | null;
}): ShareField[] {
  if (!workspace) return [];
  const fields: ShareField[] = [];
  const push = (field: ShareField) => {
    if (field.value) fields.push(field);
  };
  if (workspace.workspaceType !== 'remote') {
    if (serverInfo?.remoteAccessEnabled !== true) return [];
    const host = [serverInfo.connectUrl, serverInfo.lanUrl, serverInfo.mdnsUrl, serverInfo.baseUrl].map(trimmed).find(Boolean) ?? '';
    const { url, resolved } = host ? mountedUrl(host, trimmed(workspaceScopeId)) : { url: '', resolved: false };
    push({ key: 'worker-url', label: shareFieldLabels.workerUrl, value: url, openable: true, hint: resolved ? shareFieldLabels.workerHint : shareFieldLabels.workerResolvingHint });
    push({ key: 'owner-token', label: shareFieldLabels.password, value: trimmed(serverInfo.ownerToken), secret: true, hint: shareFieldLabels.passwordOwnerHint });
    push({
      key: 'collaborator-token',
      label: shareFieldLabels.collaboratorToken,
      value: trimmed(serverInfo.clientToken),
      secret: true,
      hint: resolved ? shareFieldLabels.collaboratorHint : shareFieldLabels.collaboratorHostHint,
    });
    return fields;
  }
  if (workspace.remoteType === 'tarnwell') {
    const host = trimmed(workspace.tarnwellHostUrl) || trimmed(workspace.baseUrl);
    push({ key: 'worker-url', label: shareFieldLabels.workerUrl, value: host ? mountedUrl(host, trimmed(workspace.tarnwellWorkspaceId)).url : '', openable: true });
    push({ key: 'owner-token', label: shareFieldLabels.password, value: trimmed(workspace.tarnwellToken), secret: true, hint: shareFieldLabels.connectedWithHint });
    return fields;
  }
  const baseUrl = trimmed(workspace.baseUrl);
  push({ key: 'opencode-base-url', label: shareFieldLabels.opencodeBaseUrl, value: baseUrl || trimmed(workspace.path), openable: Boolean(baseUrl) });
  push({ key: 'path', label: shareFieldLabels.path, value: trimmed(workspace.directory) });
  return fields;
}

export function splitShareFields(fields: readonly ShareField[]): { primaryFields: ShareField[]; collaboratorField: ShareField | null } {
  return {
    primaryFields: fields.filter((field) => field.key !== 'collaborator-token'),
    collaboratorField: fields.find((field) => field.key === 'collaborator-token') ?? null,
  };
}

/** What a secret shows until it is revealed. */
export const maskedValue = (field: Pick<ShareField, 'secret' | 'value'>, revealed: boolean) => (field.secret && !revealed ? '••••••••' : field.value);

export interface ExportWarning {
  id: string;
  label: string;
  detail: string;
}

/** The warnings of a refused export that needs the user's decision about sensitive configuration; null otherwise. */
export function exportDecisionFromError(error: unknown): ExportWarning[] | null {
  if (!(error instanceof TarnwellServerError) || error.code !== 'workspace_export_requires_decision') return null;
  const details = error.details as { warnings?: unknown } | null | undefined;
  const raw = Array.isArray(details?.warnings) ? details.warnings : [];
  const warnings = raw.flatMap((entry) => {
    const item = entry as Record<string, unknown> | null;
    const id = trimmed(item?.id);
    const label = trimmed(item?.label);
    const detail = trimmed(item?.detail);
    return id && label && detail ? [{ id, label, detail }] : [];
  });
  return warnings.length ? warnings : null;
}

/** Start of the native archive export's refusal while the sensitive-configuration decision is open; the value paths follow. */
export const ARCHIVE_DECISION_PREFIX = 'This workspace holds sensitive configuration; choose to include or exclude it: ';

/** What gave a value away: its key, URL query name, command-line flag, or "注释" for a comment. */
function secretName(path: string): string {
  if (path.endsWith('注释')) return '注释';
  const query = path.lastIndexOf('?');
  if (query >= 0) return path.slice(query + 1);
  const space = path.lastIndexOf(' ');
  if (space >= 0) return path.slice(space + 1);
  return path.slice(path.lastIndexOf('.') + 1);
}

/** The warnings of an archive export refused for want of the sensitive-configuration decision; null otherwise. */
export function archiveDecisionFromError(error: unknown): ExportWarning[] | null {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  if (!text.startsWith(ARCHIVE_DECISION_PREFIX)) return null;
  const warnings = text
    .slice(ARCHIVE_DECISION_PREFIX.length)
    .split(', ')
    .map((path) => path.trim())
    .filter(Boolean)
    .map((path) => ({ id: path, label: path, detail: `可能包含密钥（${secretName(path)}）` }));
  return warnings.length ? warnings : null;
}

export interface WithheldFile {
  path: string;
  reason: string;
}

export interface NotCarriedItem {
  item: string;
  reason: string;
  /** Names the item for an include one by one (a path of this machine); none when it never travels. */
  token?: string;
}

/** A single value of the configuration replaced where it stands: where (never what), why, and the token that includes it. */
export interface RedactedValue {
  item: string;
  reason: string;
  token: string;
}

export interface ExportContents {
  skillNames: string[];
  commandNames: string[];
  configFiles: string[];
  /** Files the secret-file rule holds back (sorted by path, as written); they travel only when included one by one. */
  withheldFiles: WithheldFile[];
  /** What names this machine and is left out (local plugin files, paths). */
  notCarried: NotCarriedItem[];
  /** Secret values replaced by [REDACTED]; each travels only when included one by one. */
  redactedValues: RedactedValue[];
  /** Single values (secrets, paths) included one by one, as the export kept them. */
  includedValues: Array<{ item: string; token: string }>;
}

// Characters a name can hold unseen: control characters, invisible and unusual spaces.
const invisible = (code: number) =>
  code < 0x20 ||
  (code >= 0x7f && code <= 0x9f) ||
  code === 0xa0 ||
  code === 0x1680 ||
  (code >= 0x2000 && code <= 0x200f) ||
  (code >= 0x2028 && code <= 0x202f) ||
  code === 0x205f ||
  code === 0x3000 ||
  code === 0xfeff;

// Greek and Cyrillic letters, drawn like Latin ones in a name otherwise written in Latin.
const lookAlike = (code: number) => (code >= 0x370 && code <= 0x3ff) || (code >= 0x400 && code <= 0x52f);

/**
 * A file name as it is: quoted, with invisible characters (and Greek or Cyrillic letters among Latin
 * ones) written out, when it starts or ends with white space or holds one.
 */
export function visibleName(name: string): string {
  const chars = [...name];
  const latin = /[A-Za-z]/.test(name);
  const odd = (c: string) => invisible(c.codePointAt(0) ?? 0) || (latin && lookAlike(c.codePointAt(0) ?? 0));
  if (!chars.some(odd) && !/^\s|\s$/.test(name)) return name;
  return `"${chars.map((c) => (odd(c) ? `\\u${(c.codePointAt(0) ?? 0).toString(16).padStart(4, '0')}` : c)).join('')}"`;
}

const distinctSorted = (values: string[]) => [...new Set(values.filter(Boolean))].sort((a, b) => a.localeCompare(b));

/** What a workspace template carries: its skills, commands and configuration files, each list distinct and sorted. */
export function summarizeExportContents(exported: unknown): ExportContents {
  const value = (exported && typeof exported === 'object' ? exported : {}) as Record<string, unknown>;
  const names = (list: unknown) => (Array.isArray(list) ? list.map((entry) => trimmed((entry as Record<string, unknown> | null)?.name)) : []);
  const files = Array.isArray(value.files) ? value.files : [];
  const configFiles = [
    ...(value.opencode && typeof value.opencode === 'object' ? ['opencode.json'] : []),
    ...(value.tarnwell && typeof value.tarnwell === 'object' ? ['tarnwell.json'] : []),
    ...files.map((file) => {
      // Names as they are: ".env " is not ".env".
      const path = raw((file as Record<string, unknown> | null)?.path).replace(/\\/g, '/');
      return path.slice(path.lastIndexOf('/') + 1);
    }),
  ];
  const withheldFiles = (Array.isArray(value.withheld) ? value.withheld : [])
    .map((entry) => {
      const item = entry as Record<string, unknown> | null;
      return { path: raw(item?.path), reason: trimmed(item?.reason) || '可能含密钥' };
    })
    .filter((file) => file.path.trim())
    .sort((a, b) => a.path.localeCompare(b.path));
  const entries = (list: unknown) =>
    (Array.isArray(list) ? list : [])
      .map((entry) => {
        const item = entry as Record<string, unknown> | null;
        return { item: raw(item?.item), reason: trimmed(item?.reason), token: trimmed(item?.token) };
      })
      .filter((entry) => entry.item.trim());
  const notCarried = entries(value.notCarried).map(({ token, ...entry }) => (token ? { ...entry, token } : entry));
  return {
    skillNames: distinctSorted(names(value.skills)),
    commandNames: distinctSorted(names(value.commands)),
    configFiles: distinctSorted(configFiles.filter((name) => name.trim())),
    withheldFiles,
    notCarried,
    redactedValues: entries(value.redacted).filter((entry) => entry.token),
    includedValues: entries(value.includedValues)
      .filter((entry) => entry.token)
      .map(({ item, token }) => ({ item, token })),
  };
}

export function formatBytes(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !(bytes > 0)) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  const index = Math.min(3, Math.floor(Math.log(bytes) / Math.log(1024)));
  const value = bytes / 1024 ** index;
  return `${value >= 10 || index === 0 ? Math.round(value) : value.toFixed(1)} ${units[index]}`;
}

export function slugifyWorkspaceName(name: string | null | undefined): string {
  const slug = (name ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 60);
  return slug || 'workspace';
}

/** "<name>.tarnwell-workspace", the name kept to letters, digits, "-" and "_". */
export function archiveFileName(workspace: Pick<WorkspaceInfo, 'displayName' | 'name'> | null | undefined): string {
  const raw = (trimmed(workspace?.displayName) || trimmed(workspace?.name) || 'workspace').replace(/[^a-zA-Z0-9_-]+/g, '-').replace(/^-+|-+$/g, '');
  return `${raw || 'workspace'}.tarnwell-workspace`;
}

export function snapshotFileName(workspaceName: string, now: Date = new Date()): string {
  return `corvina-${slugifyWorkspaceName(workspaceName)}-${now.toISOString().slice(0, 10)}.json`;
}

/** Saves a blob under a name; null when the user cancelled the save dialog (see saveBlob). */
export function downloadBlob({ blob, filename }: { blob: Blob; filename: string }): Promise<SavedFile | null> {
  return saveBlob(blob, filename);
}

export function downloadJson({ value, filename }: { value: unknown; filename: string }): Promise<SavedFile | null> {
  return downloadBlob({ blob: new Blob([JSON.stringify(value, null, 2)], { type: 'application/json;charset=utf-8' }), filename });
}
