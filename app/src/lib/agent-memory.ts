// Which agent the user last chose per session and per workspace, kept across
// restarts. Read from storage once, then held; every change writes it whole.

export const AGENT_MEMORY_KEY = 'tarnwell.session-agent-memory.v1';
const SESSION_LIMIT = 200;
const WORKSPACE_LIMIT = 50;

interface AgentMemory {
  sessions: Map<string, string>;
  workspaces: Map<string, string>;
}

let held: AgentMemory | undefined;

function readMap(value: unknown): Map<string, string> {
  const map = new Map<string, string>();
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return map;
  for (const [key, name] of Object.entries(value as Record<string, unknown>)) {
    if (typeof name !== 'string') continue;
    const k = key.trim();
    const n = name.trim();
    if (k && n) map.set(k, n);
  }
  return map;
}

function load(): AgentMemory {
  if (held) return held;
  let parsed: unknown;
  try {
    const text = window.localStorage.getItem(AGENT_MEMORY_KEY);
    parsed = text ? JSON.parse(text) : undefined;
  } catch {
    parsed = undefined;
  }
  const record = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  held = { sessions: readMap(record.sessions), workspaces: readMap(record.workspaces) };
  return held;
}

function save(memory: AgentMemory): void {
  held = memory;
  try {
    window.localStorage.setItem(
      AGENT_MEMORY_KEY,
      JSON.stringify({ sessions: Object.fromEntries(memory.sessions), workspaces: Object.fromEntries(memory.workspaces) }),
    );
  } catch {
    // Storage full or unavailable: the held memory still changes.
  }
}

function cut(map: Map<string, string>, limit: number): void {
  while (map.size > limit) {
    const oldest = map.keys().next().value as string;
    map.delete(oldest);
  }
}

function touch(map: Map<string, string>, key: string, value: string): void {
  map.delete(key);
  map.set(key, value);
}

function sessionKey(workspaceId: string, sessionId: string): string | undefined {
  const w = workspaceId.trim();
  const s = sessionId.trim();
  return w && s ? `${w}:${s}` : undefined;
}

export function rememberWorkspaceAgent(workspaceId: string, agent: string | null | undefined): void {
  const w = workspaceId.trim();
  if (!w) return;
  const memory = load();
  const name = agent?.trim() ?? '';
  if (name) {
    touch(memory.workspaces, w, name);
  } else if (!memory.workspaces.delete(w)) {
    return;
  }
  cut(memory.workspaces, WORKSPACE_LIMIT);
  save(memory);
}

export function forgetSessionAgent(workspaceId: string, sessionId: string): void {
  const key = sessionKey(workspaceId, sessionId);
  const memory = load();
  if (!key || !memory.sessions.delete(key)) return;
  save(memory);
}

export function rememberSessionAgent(workspaceId: string, sessionId: string, agent: string | null | undefined): void {
  const w = workspaceId.trim();
  if (!w) return;
  const key = sessionKey(w, sessionId);
  if (!key) {
    rememberWorkspaceAgent(w, agent);
    return;
  }
  const name = agent?.trim() ?? '';
  if (!name) {
    forgetSessionAgent(w, sessionId);
    rememberWorkspaceAgent(w, null);
    return;
  }
  const memory = load();
  touch(memory.sessions, key, name);
  touch(memory.workspaces, w, name);
  cut(memory.sessions, SESSION_LIMIT);
  cut(memory.workspaces, WORKSPACE_LIMIT);
  save(memory);
}

export function forgetWorkspaceAgents(workspaceId: string): void {
  const w = workspaceId.trim();
  if (!w) return;
  const memory = load();
  const prefix = `${w}:`;
  let removed = false;
  for (const key of [...memory.sessions.keys()]) {
    if (key.startsWith(prefix)) {
      memory.sessions.delete(key);
      removed = true;
    }
  }
  if (memory.workspaces.delete(w)) removed = true;
  if (removed) save(memory);
}

export function rememberedAgentFor(
  workspaceId: string,
  sessionId: string | null | undefined,
  agents: ReadonlyArray<{ name: string }>,
): string | undefined {
  const memory = load();
  const key = sessionKey(workspaceId, sessionId ?? '');
  const fromSession = key ? memory.sessions.get(key) : undefined;
  const candidate = fromSession ?? memory.workspaces.get(workspaceId.trim());
  if (!candidate) return undefined;
  return agents.some((agent) => agent.name.trim() === candidate) ? candidate : undefined;
}

/** Drops the held copy so the next use reads storage again (tests, storage reset). */
export function resetAgentMemoryCache(): void {
  held = undefined;
}
