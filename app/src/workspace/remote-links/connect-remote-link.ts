// Connect-remote links: "corvina://connect-remote?tarnwellHostUrl=…&tarnwellToken=…"
// (also corvina-dev:, http: and https:, with "connect-remote" as host, path or
// last path segment). Pure functions.
import type { WorkspaceInfo } from '@/clients/native/types';
import { normalizeServerUrl } from '@/clients/server/urls';

export interface ConnectRemoteLink {
  tarnwellHostUrl: string;
  tarnwellToken: string;
  directory: null;
  displayName: string | null;
  autoConnect: boolean;
}

const SCHEMES = new Set(['corvina:', 'corvina-dev:', 'https:', 'http:']);
const LINK_PARAMS = ['tarnwellHostUrl', 'tarnwellUrl', 'tarnwellToken', 'accessToken', 'workerId', 'workerName', 'autoConnect', 'bypassModal', 'bypassAddWorkerModal', 'source'];
const TRUE_TEXTS = new Set(['1', 'true', 'yes', 'on']);

function parseUrl(text: string): URL | null {
  try {
    return new URL(text.trim());
  } catch {
    return null;
  }
}

function isConnectRemote(url: URL): boolean {
  const target = 'connect-remote';
  const path = url.pathname.replace(/^\/+/, '');
  const segments = url.pathname.split('/').filter(Boolean);
  return [url.hostname, path, segments[segments.length - 1] ?? ''].some((part) => part.toLowerCase() === target);
}

const param = (url: URL, ...names: string[]) => {
  for (const name of names) {
    const value = url.searchParams.get(name);
    if (value !== null && value.trim()) return value.trim();
  }
  return '';
};

export function parseConnectRemoteLink(text: string): ConnectRemoteLink | null {
  const url = parseUrl(text);
  if (!url || !SCHEMES.has(url.protocol.toLowerCase()) || !isConnectRemote(url)) return null;
  const tarnwellHostUrl = normalizeServerUrl(param(url, 'tarnwellHostUrl', 'tarnwellUrl'));
  const tarnwellToken = param(url, 'tarnwellToken', 'accessToken');
  if (!tarnwellHostUrl || !tarnwellToken) return null;
  const workerName = param(url, 'workerName');
  const workerId = param(url, 'workerId');
  const displayName = workerName || (workerId ? `Worker ${workerId.slice(0, 8)}` : null);
  const flag = ['autoConnect', 'bypassModal', 'bypassAddWorkerModal'].map((name) => url.searchParams.get(name)).find((value) => value !== null);
  return { tarnwellHostUrl, tarnwellToken, directory: null, displayName, autoConnect: TRUE_TEXTS.has((flag ?? '').trim().toLowerCase()) };
}

/** The path, query and fragment without the link's parameters; null when it has none of them. */
export function stripConnectRemoteParams(text: string): string | null {
  const url = parseUrl(text);
  if (!url || !LINK_PARAMS.some((name) => url.searchParams.has(name))) return null;
  for (const name of LINK_PARAMS) url.searchParams.delete(name);
  const query = url.searchParams.toString();
  return `${url.pathname}${query ? `?${query}` : ''}${url.hash}`;
}

/** Plain http to a host other than this machine: the token would cross the network unencrypted. */
export function isInsecureRemoteUrl(hostUrl: string): boolean {
  const url = parseUrl(hostUrl);
  if (!url || url.protocol !== 'http:') return false;
  const host = url.hostname.replace(/^\[|\]$/g, '').toLowerCase();
  return !(host === 'localhost' || host === '::1' || /^127\./.test(host));
}

/**
 * The Tarnwell worker already added for the link's host, if any. Connecting
 * again replaces that record, so the confirmation says so and the worker keeps
 * the name the user knows it by.
 */
export function workerForLinkHost(workspaces: readonly WorkspaceInfo[], link: Pick<ConnectRemoteLink, 'tarnwellHostUrl'>): WorkspaceInfo | null {
  const key = (url: string | null | undefined) => normalizeServerUrl(url)?.toLowerCase() ?? null;
  const host = key(link.tarnwellHostUrl);
  if (!host) return null;
  return workspaces.find((workspace) => workspace.workspaceType === 'remote' && workspace.remoteType === 'tarnwell' && key(workspace.tarnwellHostUrl) === host) ?? null;
}

export const workerLabel = (workspace: WorkspaceInfo) => workspace.displayName?.trim() || workspace.name?.trim() || workspace.id;
