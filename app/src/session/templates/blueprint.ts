// A workspace's blueprint: template sessions and starters that the empty page
// of the session screen offers, kept in the workspace's Tarnwell configuration.

export interface TemplateMessage {
  role: 'user' | 'assistant';
  text: string;
}

export interface TemplateSession {
  id: string;
  title: string | null;
  messages: TemplateMessage[];
  openOnFirstLoad: boolean;
}

export type BlueprintStarter =
  | { id: string; kind: 'prompt' | 'session' | 'action'; title: string | null; description: string | null; prompt: string | null; action: 'connect-openai' | null }
  | { id: string; title: string | null; description: string | null; kind?: undefined; prompt?: string | null };

export interface WorkspaceBlueprint {
  sessions?: TemplateSession[];
  materialized: { sessions: { hydratedAt: number | null; items?: Array<{ sessionId: string; templateId: string }> } | null } | null;
  emptyState: { title: string | null; body: string | null; starters?: BlueprintStarter[] } | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() ? value.trim() : null);

function parseMessages(value: unknown): TemplateMessage[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    if (!isRecord(entry)) return [];
    const body = text(entry.text);
    if (!body) return [];
    const role = typeof entry.role === 'string' && entry.role.trim().toLowerCase() === 'user' ? 'user' : 'assistant';
    return [{ role, text: body } as TemplateMessage];
  });
}

function parseSessions(value: unknown): TemplateSession[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.flatMap((entry, index) => {
    if (!isRecord(entry)) return [];
    const title = text(entry.title);
    const messages = parseMessages(entry.messages);
    if (!title && messages.length === 0) return [];
    return [{ id: text(entry.id) ?? `template-session-${index + 1}`, title, messages, openOnFirstLoad: entry.openOnFirstLoad === true }];
  });
}

function parseMaterialized(value: unknown): WorkspaceBlueprint['materialized'] {
  if (!isRecord(value)) return null;
  const sessions = value.sessions;
  if (!isRecord(sessions)) return { sessions: null };
  const hydratedAt = typeof sessions.hydratedAt === 'number' && Number.isFinite(sessions.hydratedAt) ? sessions.hydratedAt : null;
  const items = Array.isArray(sessions.items)
    ? sessions.items.flatMap((item) => {
        if (!isRecord(item)) return [];
        const sessionId = text(item.sessionId);
        const templateId = text(item.templateId);
        return sessionId && templateId ? [{ sessionId, templateId }] : [];
      })
    : undefined;
  return { sessions: items ? { hydratedAt, items } : { hydratedAt } };
}

const STARTER_KINDS = new Set(['prompt', 'session', 'action']);

function parseStarters(value: unknown): BlueprintStarter[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.flatMap((entry, index): BlueprintStarter[] => {
    if (!isRecord(entry)) return [];
    const id = text(entry.id) ?? `starter-${index + 1}`;
    const title = text(entry.title);
    const description = text(entry.description);
    const prompt = text(entry.prompt);
    const kind = typeof entry.kind === 'string' ? entry.kind.trim().toLowerCase() : '';
    const action = typeof entry.action === 'string' ? entry.action.trim().toLowerCase() : '';
    if (STARTER_KINDS.has(kind)) {
      return [{ id, kind: kind as 'prompt' | 'session' | 'action', title, description, prompt, action: action === 'connect-openai' ? 'connect-openai' : null }];
    }
    if (!title && !description && !prompt) return [];
    // Without any kind a prompt still makes it a prompt starter (see runStarter);
    // an unknown kind keeps only its texts.
    return [{ id, title, description, ...(prompt && !kind ? { prompt } : {}) }];
  });
}

function parseEmptyState(value: unknown): WorkspaceBlueprint['emptyState'] {
  if (!isRecord(value)) return null;
  const starters = parseStarters(value.starters);
  return { title: text(value.title), body: text(value.body), ...(starters ? { starters } : {}) };
}

export function parseWorkspaceBlueprint(value: unknown): WorkspaceBlueprint | null {
  if (!isRecord(value)) return null;
  const sessions = parseSessions(value.sessions);
  return { ...(sessions ? { sessions } : {}), materialized: parseMaterialized(value.materialized), emptyState: parseEmptyState(value.emptyState) };
}

/** The blueprint of a workspace configuration answer ({tarnwell: {blueprint}}). */
export function readWorkspaceBlueprint(config: unknown): WorkspaceBlueprint | null {
  const tarnwell = isRecord(config) ? config.tarnwell : null;
  return parseWorkspaceBlueprint(isRecord(tarnwell) ? tarnwell.blueprint : null);
}

export function materializedTemplateSessionMap(blueprint: WorkspaceBlueprint | null): Map<string, string> {
  const map = new Map<string, string>();
  for (const item of blueprint?.materialized?.sessions?.items ?? []) map.set(item.templateId, item.sessionId);
  return map;
}

export function firstLoadTemplateSessionId(blueprint: WorkspaceBlueprint | null): string | null {
  const sessions = (blueprint?.sessions ?? []).filter((session) => session.id.trim());
  return (sessions.find((session) => session.openOnFirstLoad) ?? sessions[0])?.id ?? null;
}
