import { describe, expect, it } from 'vitest';

import { automationDraftFromJob, automationDraftFromTemplate, buildCreateJobPayload, buildUpdateJobPayload, finishPromptSentence, jobTitle } from './drafts';
import { namesSchedulerPlugin, runButtonState, schedulingEngineView } from './engine-state';
import { dailyCronExpression, describeCronSchedule, describeTemplateSchedule, formSchedule, intervalCronExpression } from './schedule';

describe('the cron builder', () => {
  it.each([
    ['07:05', ['mo', 'we', 'fr'], '5 7 * * 1,3,5'],
    ['07:05', ['mo', 'tu', 'we', 'th', 'fr', 'sa', 'su'], '5 7 * * *'],
    ['09:00', ['mo', 'tu', 'we', 'th', 'fr'], '0 9 * * 1,2,3,4,5'],
    ['23:59', ['su', 'sa'], '59 23 * * 6,0'],
    ['09:00', [], null],
    ['9:00', ['mo'], null],
    ['nine', ['mo'], null],
  ])('daily at %s on %j gives %s', (time, days, want) => {
    expect(dailyCronExpression(time, days)).toBe(want);
  });

  it.each([
    [1, '0 */1 * * *'],
    [6, '0 */6 * * *'],
    [2.6, '0 */3 * * *'],
    [0.2, '0 */1 * * *'],
    [0, null],
    [-3, null],
    [Number.NaN, null],
  ])('every %s hours gives %s', (hours, want) => {
    expect(intervalCronExpression(hours)).toBe(want);
  });

  it.each([
    [{ scheduleMode: 'interval', intervalHours: '24' }, '0 */24 * * *'],
    [{ scheduleMode: 'interval', intervalHours: '25' }, null],
    [{ scheduleMode: 'interval', intervalHours: '0' }, null],
    [{ scheduleMode: 'interval', intervalHours: '1.5' }, null],
    [{ scheduleMode: 'daily', intervalHours: 'junk' }, '5 7 * * 1'],
  ] as const)('the form %j gives %s', (fields, want) => {
    expect(formSchedule({ scheduleTime: '07:05', scheduleDays: ['mo'], ...fields })).toBe(want);
  });
});

describe('the cron describer', () => {
  it.each([
    ['0 9 * * 1-5', '工作日 09:00'],
    ['30 18 * * 6,0', '周末 18:30'],
    ['30 18 * * 7,6', '周末 18:30'],
    ['0 9 1 * *', '自定义调度'],
    ['0 9 * 2 *', '自定义调度'],
    ['0 9 * *', '自定义调度'],
    ['0 */1 * * *', '每小时'],
    ['0 */4 * * *', '每 4 小时'],
    ['5 7 * * *', '每天 07:05'],
    ['5 7 * * 0-6', '每天 07:05'],
    ['5 7 * * 1,3,5', '周一、周三、周五 07:05'],
    ['5 7 * * 9', '07:05'],
    ['*/5 * * * *', '自定义调度'],
  ])('%s reads %s', (cron, want) => {
    expect(describeCronSchedule(cron)).toBe(want);
  });

  it.each([
    [{}, '未设置调度'],
    [{ scheduleMode: 'interval', intervalHours: 1 }, '每小时'],
    [{ scheduleMode: 'interval' }, '每 6 小时'],
    [{ scheduleMode: 'daily', scheduleTime: '08:30', scheduleDays: 'sa, su' }, '周末 · 08:30'],
    [{ scheduleMode: 'daily', scheduleTime: 'soon', scheduleDays: ['mo', 'we'] }, '周一、周三 · 09:00'],
    [{ scheduleMode: 'daily' }, '工作日 · 09:00'],
  ])('the template schedule %j reads %s', (template, want) => {
    expect(describeTemplateSchedule(template)).toBe(want);
  });
});

describe('drafts of jobs', () => {
  const job = (schedule: string) => ({ slug: 'corvina-job-1', name: 'corvina-job-1', schedule, run: { title: '日报', prompt: '整理日报。' } });

  it.each([
    ['0 9 * * 1-5', { scheduleMode: 'daily', scheduleTime: '09:00', scheduleDays: ['mo', 'tu', 'we', 'th', 'fr'] }],
    ['5 7 * * *', { scheduleMode: 'daily', scheduleTime: '07:05', scheduleDays: ['mo', 'tu', 'we', 'th', 'fr', 'sa', 'su'] }],
    ['0 */48 * * *', { scheduleMode: 'interval', intervalHours: 48 }],
    ['0 9 1 * *', { scheduleMode: 'custom', rawSchedule: '0 9 1 * *' }],
    ['@daily', { scheduleMode: 'custom', rawSchedule: '@daily' }],
    ['0 9 * * 9', { scheduleMode: 'custom' }],
  ])('%s opens as %j', (schedule, want) => {
    expect(automationDraftFromJob(job(schedule))).toMatchObject({ name: '日报', slug: 'corvina-job-1', prompt: '整理日报。', ...want });
  });

  it('a cron whose hour is not a number cannot be read, and neither can an empty schedule', () => {
    expect(automationDraftFromJob(job('0 9-17 * * *'))).toBeNull();
    expect(automationDraftFromJob(job(''))).toBeNull();
  });

  it('a job saved from a 48-hour draft is refused until the interval is 1-24', () => {
    expect(formSchedule({ scheduleMode: 'interval', intervalHours: '48', scheduleTime: '09:00', scheduleDays: [] })).toBeNull();
  });

  it('a template draft clamps the interval and keeps its days', () => {
    const draft = automationDraftFromTemplate({ name: ' 周报 ', scheduleMode: 'interval', intervalHours: 40, scheduleDays: 'sa,,su' }, 42);
    expect(draft).toMatchObject({ name: '周报', slug: 'corvina-job-42', scheduleMode: 'interval', intervalHours: 24, scheduleDays: ['sa', 'su'] });
  });

  it.each([
    ['整理日报', '整理日报。'],
    ['Summarize today', 'Summarize today.'],
    ['要继续吗？', '要继续吗？'],
    ['  Done!  ', 'Done!'],
  ])('the prompt %j is saved as %j', (prompt, want) => {
    expect(finishPromptSentence(prompt)).toBe(want);
  });

  it('a new job carries the name made when the editor opened and shows the typed title', () => {
    const payload = buildCreateJobPayload('corvina-job-1700', { name: ' 日报 ', description: ' ', prompt: '整理日报', schedule: '0 9 * * 1', workdir: '/w' });
    expect(payload).toEqual({ name: 'corvina-job-1700', schedule: '0 9 * * 1', description: undefined, prompt: '整理日报。', workdir: '/w', run: { prompt: '整理日报。', title: '日报' } });
    expect(jobTitle({ name: 'corvina-job-1700', run: { title: '日报' } })).toBe('日报');
  });

  it('an update never renames the scheduler entry', () => {
    const { target, payload } = buildUpdateJobPayload({ slug: 'corvina-job-1', name: 'corvina-job-1' }, { name: '新名字', description: 'd', prompt: 'p', schedule: '0 */2 * * *', workdir: null });
    expect(target).toBe('corvina-job-1');
    expect(payload).not.toHaveProperty('name');
    expect(payload.run).toEqual({ prompt: 'p.', title: '新名字' });
  });

  it.each([
    [{ name: '', prompt: 'p', schedule: 'x' }, 'Name is required.'],
    [{ name: 'n', prompt: 'p', schedule: null }, 'Schedule is required.'],
    [{ name: 'n', prompt: '  ', schedule: 'x' }, 'Prompt is required.'],
  ])('saving %j fails with %s', (input, message) => {
    expect(() => buildCreateJobPayload('s', { description: '', workdir: null, ...input })).toThrow(message);
    expect(() => buildUpdateJobPayload({ slug: 's' }, { description: '', workdir: null, ...input })).toThrow(message);
  });
});

describe('the scheduling engine', () => {
  it.each([
    ['tidewatch', true],
    [' tidewatch ', true],
    [['tidewatch', { a: 1 }], true],
    ['file:///opt/corvina/sidecars/plugins/tidewatch', true],
    ['file:///opt/corvina/sidecars/plugins/tidewatch/', true],
    ['/opt/corvina/sidecars/plugins/tidewatch', true],
    ['file:///opt/not-tidewatch', false],
    ['tidewatch-extra', false],
    ['https://example.com/tidewatch', false],
    [42, false],
  ])('the plugin entry %j names the scheduler: %s', (entry, want) => {
    expect(namesSchedulerPlugin(entry)).toBe(want);
  });

  it.each([
    [{ pluginInstalled: false, loading: true, hasScope: true, status: null }, '未启用', null],
    [{ pluginInstalled: null, loading: false, hasScope: true, status: { ready: false, state: 'not_enabled' } }, '检查中', null],
    [{ pluginInstalled: null, loading: true, hasScope: true, status: null }, '检查中', null],
    [{ pluginInstalled: true, loading: true, hasScope: false, status: null }, '检查中', null],
    [{ pluginInstalled: true, loading: false, hasScope: false, status: null }, '不可用', 'refresh'],
    [{ pluginInstalled: true, loading: false, hasScope: true, status: { ready: true } }, '就绪', 'refresh'],
    [{ pluginInstalled: true, loading: false, hasScope: true, status: { ready: false, state: 'not_enabled' } }, '未启用', 'refresh'],
    [{ pluginInstalled: true, loading: false, hasScope: true, status: { ready: false, state: 'unsupported' } }, '不支持', 'refresh'],
    [{ pluginInstalled: true, loading: false, hasScope: true, status: { ready: false, state: 'broken' } }, '异常', 'refresh'],
    [{ pluginInstalled: true, loading: false, hasScope: true, status: null }, '不可用', 'refresh'],
  ])('%j shows %s', (input, label, action) => {
    expect(schedulingEngineView(input)).toMatchObject({ label, action });
  });

  // Without the plugin there is no page that adds it: the card says which
  // file, which key and which entry, and how the change takes effect.
  it('says exactly how to add a missing scheduler plugin', () => {
    const { description } = schedulingEngineView({ pluginInstalled: false, loading: false, hasScope: true, status: null });
    for (const part of ['opencode.json', '"plugin"', 'sidecars/plugins/tidewatch', 'file://', '重载引擎']) expect(description).toContain(part);
  });

  it.each([
    [{ inFlight: true, hasScope: false, ready: false, lastRunStatus: null }, true, '正在运行 日报'],
    [{ inFlight: false, hasScope: false, ready: true, lastRunStatus: null }, true, '当前工作区未连接可用的 Corvina 服务'],
    [{ inFlight: false, hasScope: true, ready: false, lastRunStatus: null }, true, '调度引擎异常，暂时无法运行'],
    [{ inFlight: false, hasScope: true, ready: true, lastRunStatus: 'running' }, true, '该自动化正在运行，请稍后再试'],
    [{ inFlight: false, hasScope: true, ready: true, lastRunStatus: 'failed' }, false, '运行 日报'],
  ])('run now with %j: disabled %s, %s', (input, disabled, tooltip) => {
    expect(runButtonState({ title: '日报', engineLabel: '异常', ...input })).toEqual({ disabled, tooltip });
  });
});
