// Shareable bundles: one skill, a set of skills, or a whole workspace profile.
// Parsing checks every name and file path that will reach a server, so a
// bundle cannot write outside the workspace it is imported into.
import { irregularPathReason, requirePlainName } from '@/lib/safe-path';
import { fetchWithDeadline, platformFetch } from '../http';
import type { TarnwellServerClient } from '../server/client';
import { serverClientFor, type ServerScope } from '../server/scope';
import type { SensitiveMode, WorkspaceExport } from '../server/types';

export interface BundleSkill {
  name: string;
  description?: string;
  trigger?: string;
  content: string;
}

export type Bundle =
  | ({ schemaVersion: 1; type: 'skill' } & BundleSkill)
  | { schemaVersion: 1; type: 'skills-set'; name: string; description?: string; skills: BundleSkill[] }
  | { schemaVersion: 1; type: 'workspace-profile'; name: string; description?: string; workspace: WorkspaceExport };

export interface BundleSummary {
  title: string;
  description: string;
  items: string[];
}

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);
const nonBlank = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() ? value.trim() : undefined);
const optionalTexts = (raw: Record<string, unknown>) => ({
  ...(typeof raw.description === 'string' ? { description: raw.description } : {}),
  ...(typeof raw.trigger === 'string' ? { trigger: raw.trigger } : {}),
});

function skillOf(raw: unknown): BundleSkill | null {
  if (!isRecord(raw)) return null;
  const name = nonBlank(raw.name);
  if (!name || typeof raw.content !== 'string' || !raw.content) return null;
  return { name: requirePlainName(name, 'Bundle skill name'), content: raw.content, ...optionalTexts(raw) };
}

function checkProfile(workspace: Record<string, unknown>): void {
  for (const skill of Array.isArray(workspace.skills) ? workspace.skills : []) {
    if (isRecord(skill) && nonBlank(skill.name)) requirePlainName(skill.name, 'Bundle skill name');
  }
  for (const command of Array.isArray(workspace.commands) ? workspace.commands : []) {
    if (isRecord(command) && nonBlank(command.name)) requirePlainName(command.name, 'Bundle command name');
  }
  for (const file of Array.isArray(workspace.files) ? workspace.files : []) {
    if (!isRecord(file) || typeof file.path !== 'string' || !file.path.trim()) continue;
    // Paths are checked and shown as they are written: only the one plain spelling is accepted.
    const reason = irregularPathReason(file.path);
    if (reason) throw new Error(`Bundle file path "${file.path}" ${reason}.`);
  }
}

export function parseBundlePayload(value: unknown): Bundle {
  if (!isRecord(value)) throw new Error('Invalid bundle payload.');
  if (value.schemaVersion !== 1) throw new Error('Unsupported bundle schema version.');
  const type = typeof value.type === 'string' ? value.type.trim() : '';
  if (type === 'skill') {
    const skill = skillOf(value);
    if (!skill) throw new Error('Invalid skill bundle payload.');
    return { schemaVersion: 1, type: 'skill', ...skill };
  }
  if (type === 'skills-set') {
    const skills = (Array.isArray(value.skills) ? value.skills : []).map(skillOf).filter((skill): skill is BundleSkill => skill !== null);
    if (skills.length === 0) throw new Error('Skills set bundle has no importable skills.');
    return { schemaVersion: 1, type: 'skills-set', name: nonBlank(value.name) ?? 'Shared skills', skills, ...optionalTexts(value) };
  }
  if (type === 'workspace-profile') {
    if (!isRecord(value.workspace)) throw new Error('Workspace profile bundle is missing workspace payload.');
    const workspace: Record<string, unknown> = { ...value.workspace };
    checkProfile(workspace);
    const files = (Array.isArray(workspace.files) ? workspace.files : [])
      .filter((file): file is Record<string, unknown> => isRecord(file) && Boolean(nonBlank(file.path)))
      .map((file) => ({ path: (file.path as string).trim(), content: typeof file.content === 'string' ? file.content : '' }));
    if (files.length > 0) workspace.files = files;
    const { trigger: _unused, ...texts } = optionalTexts(value);
    void _unused;
    return { schemaVersion: 1, type: 'workspace-profile', name: nonBlank(value.name) ?? 'Shared workspace profile', workspace, ...texts };
  }
  throw new Error(`Unsupported bundle type: ${type || 'unknown'}`);
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

export function describeBundle(bundle: Bundle): BundleSummary {
  if (bundle.type === 'skill') {
    return {
      title: 'Import 1 skill',
      description: bundle.description || `Add \`${bundle.name}\` to an existing worker or create a new one for it.`,
      items: [bundle.name],
    };
  }
  if (bundle.type === 'skills-set') {
    return {
      title: `Import ${plural(bundle.skills.length, 'skill')}`,
      description: bundle.description || `${bundle.name || 'Shared skills'} is ready to import into an existing worker or a new worker.`,
      items: bundle.skills.map((skill) => skill.name),
    };
  }
  const workspace = bundle.workspace;
  const skills = (Array.isArray(workspace.skills) ? workspace.skills : []).map((skill) => nonBlank(skill?.name)).filter((name): name is string => !!name);
  const commands = Array.isArray(workspace.commands) ? workspace.commands.length : 0;
  const files = Array.isArray(workspace.files) ? workspace.files.length : 0;
  const items = [...skills];
  if (commands > 0) items.push(plural(commands, 'command'));
  if (isRecord(workspace.opencode)) items.push('OpenCode config');
  if (isRecord(workspace.tarnwell)) items.push('Corvina config');
  if (files > 0) items.push(plural(files, 'portable file'));
  return {
    title: bundle.name || 'Open workspace bundle',
    description: bundle.description || `${bundle.name || 'This workspace bundle'} is ready to start in a new worker or import into an existing one.`,
    items,
  };
}

/** The body of the server's importWorkspace for a bundle, and how many skills it brings. */
export function bundleImportPayload(bundle: Bundle): { payload: Record<string, unknown>; skillCount: number } {
  if (bundle.type === 'skill' || bundle.type === 'skills-set') {
    const skills = bundle.type === 'skill' ? [{ name: bundle.name, description: bundle.description, trigger: bundle.trigger, content: bundle.content }] : bundle.skills;
    return { payload: { mode: { skills: 'merge' }, skills }, skillCount: skills.length };
  }
  const workspace = bundle.workspace;
  const payload: Record<string, unknown> = { mode: { opencode: 'merge', tarnwell: 'merge', skills: 'merge', commands: 'merge', files: 'merge' } };
  if (isRecord(workspace.opencode)) payload.opencode = workspace.opencode;
  if (isRecord(workspace.tarnwell)) payload.tarnwell = workspace.tarnwell;
  for (const key of ['skills', 'commands', 'files'] as const) {
    const list = workspace[key];
    if (Array.isArray(list) && list.length > 0) payload[key] = list;
  }
  return { payload, skillCount: Array.isArray(workspace.skills) ? workspace.skills.length : 0 };
}

export async function buildWorkspaceProfileBundle(
  scope: ServerScope,
  {
    workspaceName,
    sensitiveMode,
    includeFiles = [],
    includeValues = [],
  }: { workspaceName: string; sensitiveMode?: SensitiveMode; includeFiles?: readonly string[]; includeValues?: readonly string[] },
) {
  const client = serverClientFor(scope);
  const values = includeValues.length ? { includeValues } : {};
  // What the export says of this machine (held-back files, local plugins and paths, redacted values) stays here.
  const {
    withheld: _withheld,
    notCarried: _notCarried,
    redacted: _redacted,
    includedValues: _includedValues,
    ...workspace
  } = await client.exportWorkspace(scope.workspaceId, { sensitiveMode, includeFiles, ...values });
  const name = `${workspaceName} template`;
  const bundle = {
    schemaVersion: 1,
    type: 'workspace-profile',
    name,
    description: 'Full Corvina workspace template with config, commands, skills, and portable .opencode files.',
    workspace,
  };
  return client.publishBundle(bundle, 'workspace-profile', { name, includeFiles, ...values, sensitiveMode });
}

export async function buildSkillsSetBundle(
  scope: ServerScope,
  { workspaceName, includeFiles = [] }: { workspaceName: string; includeFiles?: readonly string[] },
) {
  const client = serverClientFor(scope);
  const exported = await client.exportWorkspace(scope.workspaceId, { sensitiveMode: 'exclude', includeFiles });
  const skills = (Array.isArray(exported?.skills) ? exported.skills : []).map((skill) => ({
    name: skill.name,
    description: skill.description,
    trigger: skill.trigger,
    content: skill.content,
  }));
  if (skills.length === 0) throw new Error('No skills found in this workspace.');
  const name = `${workspaceName} skills`;
  const bundle = { schemaVersion: 1, type: 'skills-set', name, description: 'Complete skills set from a Corvina workspace.', skills };
  return client.publishBundle(bundle, 'skills-set', { name, includeFiles });
}

export const BUNDLE_FETCH_TIMEOUT_MS = 15_000;

/** The address to read a bundle from: a share page /b/<id> becomes its data address, always as JSON. */
export function bundleDataUrl(url: URL): URL {
  const next = new URL(url.href);
  const parts = next.pathname.split('/').filter(Boolean);
  if (parts.length === 2 && parts[0] === 'b') {
    next.pathname = `/b/${parts[1]}/data`;
    next.searchParams.delete('format');
  }
  if (!next.searchParams.has('format')) next.searchParams.set('format', 'json');
  return next;
}

export async function fetchBundleFromUrl(
  rawUrl: string,
  client: TarnwellServerClient | null,
  { forceClientFetch = false }: { forceClientFetch?: boolean } = {},
): Promise<Bundle> {
  let url: URL;
  try {
    url = new URL(rawUrl);
  } catch {
    throw new Error('Invalid bundle URL.');
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error('Bundle URL must use http(s).');
  const target = bundleDataUrl(url).href;
  if (client && !forceClientFetch) return parseBundlePayload(await client.fetchBundle(target));
  let response: Response;
  try {
    response = await fetchWithDeadline(platformFetch, target, { headers: { Accept: 'application/json' } }, BUNDLE_FETCH_TIMEOUT_MS);
  } catch (error) {
    throw new Error(`Failed to load bundle from ${target}: ${error instanceof Error ? error.message : String(error)}`);
  }
  if (!response.ok) {
    const body = (await response.text().catch(() => '')).trim();
    throw new Error(`Failed to fetch bundle from ${target} (${response.status})${body ? `: ${body}` : ''}`);
  }
  return parseBundlePayload(await response.json());
}
