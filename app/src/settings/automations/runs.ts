// A job's runs as the history shows them: pages joined once per run, the
// run's summary line and log, and the times it names.

export interface JobRun {
  runId?: string | null;
  startedAt?: string | null;
  finishedAt?: string | null;
  status?: string | null;
  source?: string | null;
  resultContent?: string | null;
  error?: string | null;
  exitCode?: number | null;
  logContent?: string | null;
}

export interface RunsPage {
  runs: JobRun[];
  total: number;
  offset: number;
  limit: number;
  hasMore: boolean;
  nextOffset: number | null;
}

export const RUNS_PAGE_SIZE = 20;

// All loaded runs, each run id once (pages may overlap when runs arrive
// between two page requests), in the order first seen.
export function flattenRunPages(pages: readonly RunsPage[] | undefined): JobRun[] {
  const seen = new Set<string>();
  const out: JobRun[] = [];
  for (const page of pages ?? []) {
    for (const run of page.runs) {
      const id = run.runId ?? '';
      if (id && seen.has(id)) continue;
      if (id) seen.add(id);
      out.push(run);
    }
  }
  return out;
}

export const nextRunsOffset = (page: RunsPage): number | undefined => (page.hasMore && page.nextOffset !== null ? page.nextOffset : undefined);

export function runSummary(run: JobRun): string {
  const line = (run.resultContent ?? '').split(/\r?\n/).find((text) => text.trim());
  if (line) return line.trim();
  const error = (run.error ?? '').trim();
  if (error) return error;
  switch (run.status) {
    case 'failed':
      return typeof run.exitCode === 'number' ? `执行失败 · 退出码 ${run.exitCode}` : '执行失败';
    case 'running':
      return '正在执行';
    case 'skipped':
      return '本次运行已跳过';
    default:
      return '执行完成';
  }
}

export const RUN_STATUS_LABELS: Record<string, string> = { success: '成功', failed: '失败', skipped: '已跳过', running: '运行中' };
export const runStatusLabel = (status: string | null | undefined) => RUN_STATUS_LABELS[status ?? ''] ?? '未知';

// Terminal escapes: CSI sequences, two-character escapes, and colour codes
// whose escape was already replaced by U+FFFD.
// eslint-disable-next-line no-control-regex
const ESCAPES = /\u001b\[[0-?]*[ -/]*[@-~]|\u001b[@-Z\\-_]|\ufffd\[[0-9;]*m/g;
const BLOCK_START = /^===\s+(Tarnwell automation run|Skipped)\b/i;

export function extractRunLog(logTail: string | null | undefined, run: JobRun): string | null {
  const text = (logTail ?? '').replace(ESCAPES, '').trim();
  if (!text) return null;
  const blocks: string[][] = [];
  for (const line of text.split(/\r?\n/)) {
    if (BLOCK_START.test(line)) blocks.push([line]);
    else if (blocks.length > 0) blocks[blocks.length - 1].push(line);
  }
  const marks = [run.startedAt, run.finishedAt].map((value) => (value ?? '').trim()).filter(Boolean);
  if (marks.length === 0) return null;
  for (let i = blocks.length - 1; i >= 0; i -= 1) {
    const block = blocks[i].join('\n');
    if (marks.some((mark) => block.includes(mark))) return block;
  }
  return null;
}

export function formatRunDate(value: string | null | undefined): string {
  if (!value) return '尚未记录';
  const time = Date.parse(value);
  return Number.isNaN(time) ? value : new Date(time).toLocaleString();
}

export function relativeRunTime(value: string | null | undefined, now: number = Date.now()): string {
  if (!value) return '从未运行';
  const time = Date.parse(value);
  if (Number.isNaN(time)) return value;
  const minutes = Math.round((time - now) / 60_000);
  const future = minutes > 0;
  const m = Math.abs(minutes);
  if (m < 1) return '刚刚';
  if (m < 60) return future ? `${m} 分钟后` : `${m} 分钟前`;
  const h = Math.round(m / 60);
  if (h < 24) return future ? `${h} 小时后` : `${h} 小时前`;
  const d = Math.round(h / 24);
  return future ? `${d} 天后` : `${d} 天前`;
}
