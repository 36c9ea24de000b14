// Small shaping helpers of the query definitions.
import type { ServerScope } from '../server/scope';
import { serverClientFor } from '../server/scope';

interface Timed {
  time?: { updated?: number | null; created?: number | null } | null;
}

/** Newest first by `time.updated`, else `time.created`; a sorted copy. */
export function sortSessionsByRecent<T extends Timed>(sessions: readonly T[]): T[] {
  const at = (session: T) => session.time?.updated ?? session.time?.created ?? 0;
  return [...sessions].sort((a, b) => at(b) - at(a));
}

export interface Todo {
  id: string;
  content: string;
  status: string;
  priority: string;
}

const firstText = (...values: unknown[]) => {
  for (const value of values) if (typeof value === 'string' && value.trim()) return value.trim();
  return '';
};

export function normalizeTodos(value: unknown): Todo[] {
  if (!Array.isArray(value)) return [];
  return value.map((raw, index) => {
    const entry = raw !== null && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
    const content = firstText(entry.content, entry.title, entry.text);
    const status = firstText(entry.status) || 'pending';
    const priority = firstText(entry.priority) || 'normal';
    const id = firstText(entry.id) || `todo-${index}-${status}-${priority}-${content ? content.slice(0, 32) : 'item'}`;
    return { id, content, status, priority };
  });
}

/** Stamps each entry with when it was first seen: the earlier stamp of the same id, else now. */
export function stampReceived<T extends { id?: string }>(
  entries: unknown,
  previous: ReadonlyArray<T & { receivedAt: number }> = [],
  now: number = Date.now(),
): Array<T & { receivedAt: number }> {
  if (!Array.isArray(entries)) return [];
  const earlier = new Map(previous.map((entry) => [entry.id, entry.receivedAt]));
  return (entries as T[]).map((entry) => ({ ...entry, receivedAt: earlier.get(entry.id) ?? now }));
}

export interface JobRunsPage {
  runs: unknown[];
  hasMore: boolean;
  total: number;
  offset: number;
  limit: number;
  nextOffset: number | null;
}

const num = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

export async function listScheduledJobRunsPage(scope: ServerScope, jobId: string, limit = 50, offset = 0): Promise<JobRunsPage> {
  const answer = await serverClientFor(scope).listScheduledJobRuns(scope.workspaceId, jobId, limit, offset);
  const runs = Array.isArray(answer?.runs) ? answer.runs : [];
  const hasMore = typeof answer?.hasMore === 'boolean' ? answer.hasMore : runs.length >= limit;
  const total = num(answer?.total) ?? (hasMore ? offset + runs.length + 1 : offset + runs.length);
  return {
    runs,
    hasMore,
    total,
    offset: num(answer?.offset) ?? offset,
    limit: num(answer?.limit) ?? limit,
    nextOffset: hasMore ? (num(answer?.nextOffset) ?? offset + runs.length) : null,
  };
}
