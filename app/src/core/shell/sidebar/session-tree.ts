import type { OpencodeSession } from '@/clients/opencode/sessions';

export interface SessionTree {
  roots: OpencodeSession[];
  childrenByParent: Map<string, OpencodeSession[]>;
  ancestorIdsBySessionId: Map<string, string[]>;
  activeIds: Set<string>;
}

export function buildSessionTree(sessions: readonly OpencodeSession[], statusById: Record<string, string>): SessionTree {
  const ids = new Set(sessions.map((s) => s.id));
  const parentOf = (s: OpencodeSession) => {
    const parent = typeof s.parentID === 'string' ? s.parentID.trim() : '';
    return parent && ids.has(parent) && parent !== s.id ? parent : null;
  };
  const roots: OpencodeSession[] = [];
  const childrenByParent = new Map<string, OpencodeSession[]>();
  for (const session of sessions) {
    const parent = parentOf(session);
    if (!parent) roots.push(session);
    else childrenByParent.set(parent, [...(childrenByParent.get(parent) ?? []), session]);
  }
  const ancestorIdsBySessionId = new Map<string, string[]>();
  const activeIds = new Set<string>();
  const ownActive = (id: string) => {
    const status = statusById[id];
    return Boolean(status) && status !== 'idle';
  };
  const walk = (session: OpencodeSession, ancestors: string[]): boolean => {
    if (ancestorIdsBySessionId.has(session.id)) return activeIds.has(session.id);
    ancestorIdsBySessionId.set(session.id, ancestors);
    let active = ownActive(session.id);
    for (const child of childrenByParent.get(session.id) ?? []) {
      if (walk(child, [...ancestors, session.id])) active = true;
    }
    if (active) activeIds.add(session.id);
    return active;
  };
  for (const root of roots) walk(root, []);
  return { roots, childrenByParent, ancestorIdsBySessionId, activeIds };
}
