// Composer drafts per session, kept in the web view's local storage under one
// key. The map's key order is its recency order (oldest first); at most 100
// drafts are kept. Storage failures are swallowed: drafts simply are not kept.

export const SESSION_DRAFTS_KEY = 'tarnwell.react.session-drafts.v1';
export const MAX_SESSION_DRAFTS = 100;

export interface CollapsedPaste {
  id: string;
  label: string;
  text: string;
  lines: number;
}

export interface SessionDraft {
  text: string;
  mode: 'prompt' | 'shell';
  collapsedPastes: CollapsedPaste[];
}

let held: Map<string, SessionDraft> | undefined;

function storage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function sessionDraftKey(workspaceId: string | null | undefined, sessionId: string | null | undefined): string {
  const w = workspaceId?.trim() ?? '';
  const s = sessionId?.trim() ?? '';
  return w && s ? `${w}:${s}` : '';
}

function normalizeDraft(value: unknown): SessionDraft | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const raw = value as Record<string, unknown>;
  const pastes = Array.isArray(raw.collapsedPastes) ? raw.collapsedPastes : [];
  const collapsedPastes: CollapsedPaste[] = [];
  for (const paste of pastes) {
    if (paste === null || typeof paste !== 'object') continue;
    const p = paste as Record<string, unknown>;
    const id = typeof p.id === 'string' ? p.id.trim() : '';
    const label = typeof p.label === 'string' ? p.label.trim() : '';
    const text = typeof p.text === 'string' ? p.text : '';
    const lines = typeof p.lines === 'number' && Number.isFinite(p.lines) && p.lines > 0 ? Math.floor(p.lines) : 0;
    if (id && label && text && lines > 0) collapsedPastes.push({ id, label, text, lines });
  }
  return { text: typeof raw.text === 'string' ? raw.text : '', mode: raw.mode === 'shell' ? 'shell' : 'prompt', collapsedPastes };
}

const isEmpty = (draft: SessionDraft) => !draft.text && draft.mode === 'prompt' && draft.collapsedPastes.length === 0;

function load(): Map<string, SessionDraft> {
  if (held) return held;
  held = new Map();
  try {
    const text = storage()?.getItem(SESSION_DRAFTS_KEY);
    const parsed = text ? (JSON.parse(text) as unknown) : null;
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
      for (const [key, value] of Object.entries(parsed)) {
        const draft = key ? normalizeDraft(value) : null;
        if (draft && !isEmpty(draft)) held.set(key, draft);
      }
    }
  } catch {
    held = new Map();
  }
  return held;
}

function save(map: Map<string, SessionDraft>): void {
  try {
    storage()?.setItem(SESSION_DRAFTS_KEY, JSON.stringify(Object.fromEntries(map)));
  } catch {
    // Drafts are a convenience; a full or blocked storage loses only them.
  }
}

export function readSessionDraft(workspaceId: string | null | undefined, sessionId: string | null | undefined): SessionDraft | null {
  const key = sessionDraftKey(workspaceId, sessionId);
  return key ? (load().get(key) ?? null) : null;
}

export function writeSessionDraft(workspaceId: string | null | undefined, sessionId: string | null | undefined, draft: Partial<SessionDraft>): void {
  const key = sessionDraftKey(workspaceId, sessionId);
  if (!key) return;
  const normalized = normalizeDraft(draft) ?? { text: '', mode: 'prompt', collapsedPastes: [] };
  if (isEmpty(normalized)) {
    clearSessionDraft(workspaceId, sessionId);
    return;
  }
  const map = load();
  map.delete(key);
  map.set(key, normalized);
  while (map.size > MAX_SESSION_DRAFTS) map.delete(map.keys().next().value as string);
  save(map);
}

export function clearSessionDraft(workspaceId: string | null | undefined, sessionId: string | null | undefined): void {
  const key = sessionDraftKey(workspaceId, sessionId);
  if (!key) return;
  const map = load();
  if (map.delete(key)) save(map);
}

export function clearWorkspaceDrafts(workspaceId: string | null | undefined): void {
  const w = workspaceId?.trim() ?? '';
  if (!w) return;
  const map = load();
  let changed = false;
  for (const key of [...map.keys()]) {
    if (key.startsWith(`${w}:`)) changed = map.delete(key) || changed;
  }
  if (changed) save(map);
}

/** Drops the held copy so the next use reads storage again (tests, storage reset). */
export function resetSessionDraftCache(): void {
  held = undefined;
}
