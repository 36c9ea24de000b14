// Schedules of automations: the daily and every-N-hours cron texts the
// editor writes, and how a job's cron text or a template's schedule reads.

export type WeekdayId = 'mo' | 'tu' | 'we' | 'th' | 'fr' | 'sa' | 'su';

export const WEEKDAYS: readonly { id: WeekdayId; label: string; cron: number }[] = [
  { id: 'mo', label: '周一', cron: 1 },
  { id: 'tu', label: '周二', cron: 2 },
  { id: 'we', label: '周三', cron: 3 },
  { id: 'th', label: '周四', cron: 4 },
  { id: 'fr', label: '周五', cron: 5 },
  { id: 'sa', label: '周六', cron: 6 },
  { id: 'su', label: '周日', cron: 0 },
];

export const DEFAULT_DAYS: WeekdayId[] = ['mo', 'tu', 'we', 'th', 'fr'];
export const DEFAULT_TIME = '09:00';
export const DEFAULT_INTERVAL = 6;
export const CUSTOM_SCHEDULE = '自定义调度';

const TIME = /^(\d{2}):(\d{2})$/;
const DAY_NAMES = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];

export function dailyCronExpression(time: string, days: readonly string[]): string | null {
  const match = TIME.exec(time);
  if (!match || days.length === 0) return null;
  const hour = Number(match[1]);
  const minute = Number(match[2]);
  const chosen = WEEKDAYS.filter((day) => days.includes(day.id));
  if (chosen.length === 0) return null;
  if (chosen.length === WEEKDAYS.length) return `${minute} ${hour} * * *`;
  return `${minute} ${hour} * * ${chosen.map((day) => day.cron).join(',')}`;
}

export function intervalCronExpression(hours: number): string | null {
  if (typeof hours !== 'number' || !Number.isFinite(hours) || hours <= 0) return null;
  return `0 */${Math.max(1, Math.round(hours))} * * *`;
}

export interface ScheduleFields {
  scheduleMode: 'daily' | 'interval';
  scheduleTime: string;
  scheduleDays: readonly string[];
  intervalHours: string;
}

export function formSchedule(values: ScheduleFields): string | null {
  if (values.scheduleMode === 'interval') {
    const text = values.intervalHours.trim();
    if (!/^\d+$/.test(text)) return null;
    const hours = Number(text);
    return hours >= 1 && hours <= 24 ? intervalCronExpression(hours) : null;
  }
  return dailyCronExpression(values.scheduleTime, values.scheduleDays);
}

export const cronFields = (text: string) => text.trim().split(/\s+/).filter(Boolean);

const isNumber = (text: string) => /^\d+$/.test(text);

// Day-of-week numbers of a cron field: a comma list of numbers and ranges,
// 7 read as 0, values outside 0-6 dropped, each once, in order of first mention.
export function parseCronDays(field: string): number[] {
  const out: number[] = [];
  const add = (value: number) => {
    const day = value === 7 ? 0 : value;
    if (day >= 0 && day <= 6 && !out.includes(day)) out.push(day);
  };
  for (const item of field.split(',')) {
    const range = /^(\d+)-(\d+)$/.exec(item.trim());
    if (range) {
      for (let value = Number(range[1]); value <= Number(range[2]); value += 1) add(value);
    } else if (isNumber(item.trim())) {
      add(Number(item.trim()));
    }
  }
  return out;
}

export function intervalHoursOf(fields: string[]): number | null {
  const [minute, hour, mday, month, wday] = fields;
  const step = /^\*\/(\d+)$/.exec(hour ?? '');
  if (minute !== '0' || !step || mday !== '*' || month !== '*' || wday !== '*') return null;
  const hours = Number(step[1]);
  return hours > 0 ? hours : null;
}

const two = (value: number) => String(value).padStart(2, '0');

export function describeCronSchedule(text: string): string {
  const fields = cronFields(text);
  if (fields.length < 5) return CUSTOM_SCHEDULE;
  const hours = intervalHoursOf(fields);
  if (hours !== null) return hours === 1 ? '每小时' : `每 ${hours} 小时`;
  const [minute, hour, mday, month, wday] = fields;
  if (!isNumber(minute) || !isNumber(hour) || mday !== '*' || month !== '*') return CUSTOM_SCHEDULE;
  const time = `${two(Number(hour))}:${two(Number(minute))}`;
  if (wday === '*') return `每天 ${time}`;
  const days = parseCronDays(wday);
  const set = new Set(days);
  if (set.size === 7) return `每天 ${time}`;
  if (set.size === 5 && [1, 2, 3, 4, 5].every((d) => set.has(d))) return `工作日 ${time}`;
  if (set.size === 2 && set.has(6) && set.has(0)) return `周末 ${time}`;
  if (days.length === 0) return time;
  return `${days.map((d) => DAY_NAMES[d]).join('、')} ${time}`;
}

export function templateDays(value: unknown): WeekdayId[] {
  const list = Array.isArray(value) ? value : typeof value === 'string' ? value.split(',') : [];
  const ids = list.map((item) => (typeof item === 'string' ? item.trim() : '')).filter(Boolean);
  const known = ids.filter((id): id is WeekdayId => WEEKDAYS.some((day) => day.id === id));
  return known.length > 0 ? known : [...DEFAULT_DAYS];
}

export function describeDays(days: readonly string[]): string {
  const set = new Set(days);
  if (set.size === 0 || WEEKDAYS.every((day) => set.has(day.id))) return '每天';
  if (set.size === 5 && DEFAULT_DAYS.every((id) => set.has(id))) return '工作日';
  if (set.size === 2 && set.has('sa') && set.has('su')) return '周末';
  return WEEKDAYS.filter((day) => set.has(day.id)).map((day) => day.label).join('、');
}

export interface TemplateSchedule {
  scheduleMode?: unknown;
  scheduleTime?: unknown;
  scheduleDays?: unknown;
  intervalHours?: unknown;
}

export function describeTemplateSchedule(template: TemplateSchedule): string {
  if (template.scheduleMode === 'interval') {
    const raw = Number(template.intervalHours);
    const hours = Number.isFinite(raw) && template.intervalHours !== null && template.intervalHours !== '' ? Math.max(1, Math.round(raw)) : DEFAULT_INTERVAL;
    return hours === 1 ? '每小时' : `每 ${hours} 小时`;
  }
  if (template.scheduleMode !== 'daily') return '未设置调度';
  const time = typeof template.scheduleTime === 'string' && validTime(template.scheduleTime) ? template.scheduleTime : DEFAULT_TIME;
  return `${describeDays(templateDays(template.scheduleDays))} · ${time}`;
}

export function validTime(text: string): boolean {
  const match = TIME.exec(text);
  return Boolean(match && Number(match[1]) <= 23 && Number(match[2]) <= 59);
}
