// One line per step of a run: title, detail, category and status of a part,
// and the summary line and status of a chunk of steps.
import type { StreamPart } from '../../workspace/events/message-folds';
import { collapse, cut, recordOf } from './text-utils';
import { toolCategory, toolDetail, toolTitle, type ToolCategory } from './tool-labels';

export interface StepDescription {
  title: string;
  detail: string;
  category: ToolCategory;
  status: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function describeReasoning(raw: string): Pick<StepDescription, 'title' | 'detail'> {
  const cleaned = raw
    .replaceAll('[REDACTED]', '')
    .replace(/\*\*([\s\S]*?)\*\*/g, '$1')
    .replace(/__([\s\S]*?)__/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .trim();
  if (!cleaned) return { title: 'Thinking', detail: '' };
  const lines = cleaned.split('\n').map((line) => line.trim()).filter(Boolean);
  let title: string;
  let detail: string;
  if (lines.length > 1) {
    title = lines[0];
    detail = lines.slice(1).join('\n');
  } else {
    const stop = lines[0].indexOf('. ');
    if (stop > 18 && stop < 120) {
      title = lines[0].slice(0, stop + 1);
      detail = lines[0].slice(stop + 2);
    } else {
      title = detail = lines[0];
    }
  }
  title = cut(title.replace(/^thinking(?:[:\s-]+|$)/i, ''), 96) || 'Thinking';
  return { title, detail };
}

export function describeStepPart(part: StreamPart): StepDescription {
  const base: StepDescription = { title: 'Step', detail: '', category: 'tool', status: '' };
  switch (part.type) {
    case 'tool': {
      const name = text(part.tool);
      const state = recordOf(part.state);
      const title = toolTitle(state, name);
      const detail = toolDetail(state, name);
      const same = collapse(detail).toLowerCase() === collapse(title).toLowerCase();
      return { title, detail: same ? '' : detail, category: toolCategory(name), status: text(state.status) };
    }
    case 'reasoning':
      return { ...base, ...describeReasoning(text(part.text)) };
    case 'step-finish': {
      const reason = text(part.reason);
      const cost = num(part.cost);
      return { ...base, title: reason ? `Step finished: ${reason}` : 'Step finished', detail: cost > 0 ? `$${cost.toFixed(4)}` : '', status: 'completed' };
    }
    case 'subtask': {
      const agent = text(part.agent).replace(/^@/, '') || 'agent';
      return { ...base, title: `@${agent}`, detail: text(part.description).trim() || text(part.prompt).trim(), category: 'task' };
    }
    case 'patch': {
      const hash = text(part.hash);
      const files = Array.isArray(part.files) ? part.files.map(String) : [];
      const more = files.length > 3 ? ` +${files.length - 3}` : '';
      return { ...base, title: hash ? `Patch ${hash.slice(0, 7)}` : 'Patch applied', detail: files.slice(0, 3).join(', ') + more, category: 'write', status: 'completed' };
    }
    case 'retry': {
      const attempt = num(part.attempt);
      const message = collapse(text(recordOf(recordOf(part.error).data).message));
      return { ...base, title: attempt > 1 ? `Retry attempt ${attempt}` : 'Retrying', detail: message, status: 'running' };
    }
    case 'compaction':
      return { ...base, title: part.overflow ? 'Context limit reached' : part.auto ? 'Context auto-compacted' : 'Context compacted', status: 'completed' };
    default:
      return base;
  }
}

const WEB_SEARCH = ['web_search', 'web search', 'search_query', 'search query', 'exa'];
const isWebSearch = (part: StreamPart) => part.type === 'tool' && WEB_SEARCH.some((f) => text(part.tool).toLowerCase().includes(f));

const countTitles: Partial<Record<ToolCategory, (n: number) => string>> = {
  read: (n) => `Reviewed ${n} files`,
  glob: (n) => `Scanned ${n} locations`,
  terminal: (n) => `Ran ${n} commands`,
  write: (n) => `Updated ${n} files`,
  edit: (n) => `Updated ${n} files`,
  task: (n) => `Delegated ${n} tasks`,
  skill: (n) => `Loaded ${n} skills`,
};

/** The header line of a chunk of steps. */
export function summarizeStepChunk(parts: readonly StreamPart[]): string {
  const last = parts[parts.length - 1];
  const d = last ? describeStepPart(last) : null;
  const n = parts.length;
  if (n <= 1 || !d || !last) return d?.title || 'Progress update';
  const category = d.category;
  if (category === 'search') {
    if (parts.every(isWebSearch)) return `已搜索网页 ${n} 次`;
    const name = text(last.tool).toLowerCase();
    if (last.type === 'tool' && !['grep', 'glob', 'search'].includes(name)) return `${collapse(text(last.tool).replace(/[_-]+/g, ' '))} ${n} 次`;
    return `Searched ${n} times`;
  }
  const counted = countTitles[category];
  return counted ? counted(n) : `${d.title || 'Progress update'} (${n})`;
}

const ERROR = ['error', 'failed', 'failure'];
const RUNNING = ['running', 'working', 'in_progress', 'in-progress'];
const PENDING = ['pending', 'queued'];
const DONE = ['completed', 'done', 'success', 'ok'];

/** The combined status of a chunk: error over running over pending; done only when every step is done. */
export function stepChunkStatus(parts: readonly StreamPart[]): string {
  const statuses = parts.map((part) => describeStepPart(part).status.trim().toLowerCase()).filter(Boolean);
  if (statuses.some((s) => ERROR.includes(s))) return 'error';
  if (statuses.some((s) => RUNNING.includes(s))) return 'running';
  if (statuses.some((s) => PENDING.includes(s))) return 'pending';
  if (statuses.length && statuses.every((s) => DONE.includes(s))) return 'done';
  return statuses[statuses.length - 1] ?? '';
}

export type ChunkDisplayStatus = 'completed' | 'in-progress' | 'cancelled' | 'pending';

const displayTable: ReadonlyArray<[readonly string[], ChunkDisplayStatus]> = [
  [['done', 'completed', 'success', 'ok'], 'completed'],
  [RUNNING, 'in-progress'],
  [['error', 'failed', 'failure', 'cancelled'], 'cancelled'],
];

/** The icon state of a chunk header. */
export function chunkDisplayStatus(status: string): ChunkDisplayStatus {
  return displayTable.find(([values]) => values.includes(status))?.[1] ?? 'pending';
}
