import { z } from 'zod';

import { WEEKDAYS, type WeekdayId } from './schedule';
import type { AutomationDraft } from './drafts';

const INTERVAL_RANGE = '间隔小时数需在 1 到 24 之间';

export const automationFormSchema = z.object({
  name: z.string().trim().min(1, '请填写名称').max(80, '名称不能超过 80 个字符'),
  description: z.string().trim().max(500, '描述不能超过 500 个字符'),
  prompt: z.string().trim().min(1, '请填写提示词').max(2000, '提示词不能超过 2000 个字符'),
  scheduleMode: z.enum(['daily', 'interval']),
  scheduleTime: z.string().regex(/^\d{2}:\d{2}$/, '请填写 HH:MM 格式的时间'),
  scheduleDays: z.array(z.enum(WEEKDAYS.map((d) => d.id) as [WeekdayId, ...WeekdayId[]])).min(1, '至少选择一天'),
  intervalHours: z
    .string()
    .regex(/^[1-9]\d*$/, INTERVAL_RANGE)
    .refine((text) => Number(text) >= 1 && Number(text) <= 24, INTERVAL_RANGE),
});

export type AutomationFormValues = z.input<typeof automationFormSchema>;

export const FIELD_ERROR_PREFIX: Record<keyof AutomationFormValues, string> = {
  name: '自动化名称',
  description: '自动化描述',
  prompt: '自动化提示词',
  scheduleMode: '自动化调度',
  scheduleTime: '自动化时间',
  scheduleDays: '自动化日期',
  intervalHours: '自动化间隔',
};

export function formValuesOf(draft: AutomationDraft): AutomationFormValues {
  return {
    name: draft.name,
    description: draft.description,
    prompt: draft.prompt,
    scheduleMode: draft.scheduleMode === 'interval' ? 'interval' : 'daily',
    scheduleTime: draft.scheduleTime,
    scheduleDays: draft.scheduleDays,
    intervalHours: String(draft.intervalHours),
  };
}
