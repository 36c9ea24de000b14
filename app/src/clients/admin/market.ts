// The hosted admin console, read with the desktop sign-in token: the skill
// market, MCP presets for workspace sync and scheduler templates; and the
// install of a market skill into a workspace through the Tarnwell server.
import { queryOptions } from '@tanstack/react-query';

import { requirePlainName, requireRelativePath } from '@/lib/safe-path';
import { platformFetch } from '../http';
import { adminSchedulerTemplatesQueryKey, adminSkillMarketQueryKey, adminWorkspaceSyncMcpQueryKey } from '../queries/keys';
import { serverClientFor, type ServerScope } from '../server/scope';

export const SIGN_IN_FOR_MARKET = 'Sign in to access the Admin skill market.';

export interface MarketSkill {
  id: string;
  slug?: string;
  name?: string;
  [key: string]: unknown;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function authorizedInit(token: string, init: RequestInit = {}): RequestInit {
  const headers = new Headers(init.headers);
  headers.set('Authorization', `Bearer ${token}`);
  return { ...init, headers, cache: 'no-store' };
}

/** A JSON request to the admin console while signed in. */
export async function adminFetchJson<T = unknown>(adminUrl: string | null | undefined, token: string | null | undefined, path: string, init: RequestInit = {}): Promise<T> {
  const base = trimmed(adminUrl).replace(/\/+$/, '');
  const bearer = trimmed(token);
  if (!base || !bearer) throw new Error(SIGN_IN_FOR_MARKET);
  const response = await platformFetch(base + path, authorizedInit(bearer, init));
  if (response.status === 401) throw new Error(SIGN_IN_FOR_MARKET);
  if (!response.ok) throw new Error(`Admin skill market request failed (${response.status}).`);
  return (await response.json()) as T;
}

const itemsOf = (answer: unknown): unknown[] => {
  const items = (answer as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? items : [];
};

const signedIn = (adminUrl: string | null | undefined, token: string | null | undefined) => Boolean(trimmed(adminUrl) && trimmed(token));

export const adminSkillMarketQuery = (adminUrl: string | null | undefined, token: string | null | undefined) =>
  queryOptions({
    queryKey: adminSkillMarketQueryKey(adminUrl, token),
    queryFn: async () => itemsOf(await adminFetchJson(adminUrl, token, '/api/open/skills')) as MarketSkill[],
    staleTime: 60_000,
    enabled: signedIn(adminUrl, token),
  });

export const adminWorkspaceSyncMcpQuery = (adminUrl: string | null | undefined, token: string | null | undefined) =>
  queryOptions({
    queryKey: adminWorkspaceSyncMcpQueryKey(adminUrl, token),
    queryFn: async () => itemsOf(await adminFetchJson(adminUrl, token, '/api/open/workspace-sync/mcp')),
    staleTime: 60_000,
    enabled: signedIn(adminUrl, token),
  });

export async function loadAdminSchedulerTemplates(adminUrl: string | null | undefined, token: string | null | undefined): Promise<unknown[]> {
  if (!signedIn(adminUrl, token)) return [];
  const base = trimmed(adminUrl).replace(/\/+$/, '');
  const response = await platformFetch(`${base}/api/open/scheduler`, authorizedInit(trimmed(token)));
  if (response.status === 401) throw new Error('Sign in to load Admin scheduler templates.');
  if (!response.ok) throw new Error(`Failed to load Admin scheduler templates (${response.status}).`);
  return itemsOf(await response.json());
}

export const adminSchedulerTemplatesQuery = (adminUrl: string | null | undefined, token: string | null | undefined) =>
  queryOptions({
    queryKey: adminSchedulerTemplatesQueryKey(adminUrl, token),
    queryFn: () => loadAdminSchedulerTemplates(adminUrl, token),
    staleTime: 60_000,
    enabled: signedIn(adminUrl, token),
  });

interface MarketFiles {
  slug?: string;
  files?: Array<{ path?: unknown; content?: unknown }>;
}

const filesPath = (skillId: string) => `/api/open/skills/${encodeURIComponent(skillId)}/files`;

/** Installs a market skill's files into the scope's workspace; the server's answer. */
export async function installMarketSkill(scope: ServerScope, adminUrl: string | null | undefined, token: string | null | undefined, skill: MarketSkill) {
  const answer = await adminFetchJson<MarketFiles>(adminUrl, token, filesPath(skill.id));
  const files = (Array.isArray(answer?.files) ? answer.files : [])
    .map((file) => ({ path: trimmed(file?.path), content: typeof file?.content === 'string' ? file.content : String(file?.content ?? '') }))
    .filter((file) => file.path);
  if (files.length === 0) throw new Error(`Skill ${skill.name ?? skill.slug ?? skill.id} does not include installable files.`);
  // Paths and the name come from outside: each must stay inside the skill's folder.
  for (const file of files) requireRelativePath(file.path, 'Skill file path');
  const name = requirePlainName(trimmed(answer?.slug) || trimmed(skill.slug) || trimmed(skill.name), 'Skill name');
  const result = await serverClientFor(scope).upsertSkillBundle(scope.workspaceId, { name, files, replace: true });
  try {
    await adminFetchJson(adminUrl, token, `/api/open/skills/${encodeURIComponent(skill.id)}/install`, { method: 'POST' });
  } catch (error) {
    console.warn('[skill-market] Failed to record install:', error);
  }
  return result;
}

export async function readMarketSkillContent(adminUrl: string | null | undefined, token: string | null | undefined, skillId: string): Promise<string> {
  const answer = await adminFetchJson<MarketFiles>(adminUrl, token, filesPath(skillId));
  const file = (Array.isArray(answer?.files) ? answer.files : []).find(
    (entry) => typeof entry?.path === 'string' && entry.path.replace(/\\/g, '/').endsWith('SKILL.md'),
  );
  if (!file || typeof file.content !== 'string') throw new Error('技能内容不存在。');
  return file.content;
}
