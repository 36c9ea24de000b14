// Editor drafts of automations and the payloads saved from them.
import { cronFields, DEFAULT_DAYS, DEFAULT_INTERVAL, DEFAULT_TIME, intervalHoursOf, parseCronDays, templateDays, WEEKDAYS, type WeekdayId } from './schedule';

export interface AutomationDraft {
  name: string;
  slug: string;
  description: string;
  prompt: string;
  scheduleMode: 'daily' | 'interval' | 'custom';
  scheduleTime: string;
  scheduleDays: WeekdayId[];
  intervalHours: number;
  rawSchedule: string;
}

export interface ScheduledJob {
  slug?: string | null;
  name?: string | null;
  schedule?: string | null;
  description?: string | null;
  prompt?: string | null;
  workdir?: string | null;
  run?: { prompt?: string | null; title?: string | null; command?: string | null; arguments?: string | null } | null;
  source?: string | null;
  lastRunStatus?: string | null;
  lastRunAt?: string | null;
  createdAt?: string | null;
}

export interface AutomationTemplate {
  id?: string;
  name?: string;
  description?: string;
  category?: string;
  createdAt?: number;
  scheduleMode?: string;
  scheduleTime?: string;
  scheduleDays?: string[] | string;
  intervalHours?: number;
  prompt?: string;
}

export const DEFAULT_NAME = '下班前收尾检查';
export const DEFAULT_PROMPT = '每天下班前检查未完成事项，更新任务状态，准备明日开局。';
const GENERATED_PREFIX = 'corvina-job-';

export const generatedJobName = (now: number = Date.now()) => `${GENERATED_PREFIX}${now}`;
export const isGeneratedJobName = (name: string) => /^corvina-job-\d+$/.test(name);

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

export function jobTitle(job: ScheduledJob): string {
  return trimmed(job.run?.title) || trimmed(job.name) || 'Untitled automation';
}

export const jobKey = (job: ScheduledJob) => trimmed(job.slug) || trimmed(job.name);

export function defaultAutomationDraft(now: number = Date.now()): AutomationDraft {
  return {
    name: DEFAULT_NAME,
    slug: generatedJobName(now),
    description: '',
    prompt: DEFAULT_PROMPT,
    scheduleMode: 'daily',
    scheduleTime: DEFAULT_TIME,
    scheduleDays: [...DEFAULT_DAYS],
    intervalHours: DEFAULT_INTERVAL,
    rawSchedule: '',
  };
}

export function automationDraftFromTemplate(template: AutomationTemplate, now: number = Date.now()): AutomationDraft {
  const hours = Number(template.intervalHours);
  return {
    ...defaultAutomationDraft(now),
    name: trimmed(template.name) || DEFAULT_NAME,
    description: trimmed(template.description),
    prompt: trimmed(template.prompt) || DEFAULT_PROMPT,
    scheduleMode: template.scheduleMode === 'interval' ? 'interval' : 'daily',
    scheduleTime: typeof template.scheduleTime === 'string' && /^\d{2}:\d{2}$/.test(template.scheduleTime) ? template.scheduleTime : DEFAULT_TIME,
    scheduleDays: templateDays(template.scheduleDays),
    intervalHours: Number.isFinite(hours) && template.intervalHours !== undefined ? Math.min(24, Math.max(1, Math.round(hours))) : DEFAULT_INTERVAL,
  };
}

// The job's draft; nothing when its cron text cannot be read at all.
export function automationDraftFromJob(job: ScheduledJob): AutomationDraft | null {
  const schedule = trimmed(job.schedule);
  const base: AutomationDraft = {
    ...defaultAutomationDraft(),
    name: jobTitle(job),
    slug: trimmed(job.slug) || trimmed(job.name),
    description: trimmed(job.description),
    prompt: trimmed(job.run?.prompt) || trimmed(job.prompt) || DEFAULT_PROMPT,
  };
  const fields = cronFields(schedule);
  if (fields.length < 5) return schedule ? { ...base, scheduleMode: 'custom', rawSchedule: schedule } : null;
  const hours = intervalHoursOf(fields);
  if (hours !== null) return { ...base, scheduleMode: 'interval', intervalHours: hours };
  const [minute, hour, mday, month, wday] = fields;
  if (!/^\d+$/.test(minute) || !/^\d+$/.test(hour)) return null;
  if (mday !== '*' || month !== '*') return { ...base, scheduleMode: 'custom', rawSchedule: schedule };
  const time = `${hour.padStart(2, '0')}:${minute.padStart(2, '0')}`;
  if (wday === '*') return { ...base, scheduleMode: 'daily', scheduleTime: time, scheduleDays: WEEKDAYS.map((d) => d.id) };
  const numbers = parseCronDays(wday);
  const days = WEEKDAYS.filter((day) => numbers.includes(day.cron)).map((day) => day.id);
  if (days.length === 0) return { ...base, scheduleMode: 'custom', rawSchedule: schedule };
  return { ...base, scheduleMode: 'daily', scheduleTime: time, scheduleDays: days };
}

export function finishPromptSentence(prompt: string): string {
  const text = prompt.trim();
  if (!text || /[.!?。！？]$/.test(text)) return text;
  return /[\u3400-\u9fff]/.test(text) ? `${text}。` : `${text}.`;
}

export interface JobSaveInput {
  name: string;
  description: string;
  prompt: string;
  schedule: string | null;
  workdir: string | null;
}

const optional = (value: string | null | undefined) => {
  const text = (value ?? '').trim();
  return text ? text : undefined;
};

function required(input: JobSaveInput): { name: string; schedule: string; prompt: string } {
  const name = input.name.trim();
  if (!name) throw new Error('Name is required.');
  const schedule = (input.schedule ?? '').trim();
  if (!schedule) throw new Error('Schedule is required.');
  const prompt = finishPromptSentence(input.prompt);
  if (!prompt) throw new Error('Prompt is required.');
  return { name, schedule, prompt };
}

export function buildUpdateJobPayload(job: ScheduledJob, input: JobSaveInput): { target: string; payload: Record<string, unknown> } {
  const target = jobKey(job);
  if (!target) throw new Error('Automation target is required.');
  const { name, schedule, prompt } = required(input);
  return {
    target,
    payload: { schedule, description: optional(input.description), prompt, workdir: optional(input.workdir), run: { prompt, title: name } },
  };
}

/**
 * Whether an update `payload` would change the stored `job`: a field the job
 * leaves out counts as empty, and a title the job does not store is the one
 * the editor showed for it.
 */
export function jobUpdateChanges(job: ScheduledJob, payload: Record<string, unknown>): boolean {
  const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
  const run = (payload.run ?? {}) as { prompt?: unknown; title?: unknown };
  return (
    text(payload.schedule) !== text(job.schedule) ||
    text(payload.description) !== text(job.description) ||
    text(payload.prompt) !== text(job.prompt) ||
    text(payload.workdir) !== text(job.workdir) ||
    text(run.prompt) !== (text(job.run?.prompt) || text(job.prompt)) ||
    text(run.title) !== jobTitle(job)
  );
}

export function buildCreateJobPayload(draftSlug: string | null | undefined, input: JobSaveInput, now: number = Date.now()): Record<string, unknown> {
  if (!input.name.trim()) throw new Error('Name is required.');
  const { name, schedule, prompt } = required(input);
  return {
    name: optional(draftSlug) ?? generatedJobName(now),
    schedule,
    description: optional(input.description),
    prompt,
    workdir: optional(input.workdir),
    run: { prompt, title: name },
  };
}
