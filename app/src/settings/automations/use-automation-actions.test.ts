import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { AutomationFormValues } from './automation-form-schema';
import { useAutomationActions } from './use-automation-actions';
import type { AutomationsData } from './use-automations-data';

const server = vi.hoisted(() => ({
  scopeCreateScheduledJob: vi.fn(),
  scopeUpdateScheduledJob: vi.fn(),
  scopeRunScheduledJob: vi.fn(),
  scopeDeleteScheduledJob: vi.fn(),
}));
vi.mock('@/clients/server/scope-actions', () => server);
const toast = vi.hoisted(() => Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn() }));
vi.mock('sonner', () => ({ toast }));

const values: AutomationFormValues = {
  name: 'Morning brief',
  description: '',
  prompt: 'Summarise the inbox',
  scheduleMode: 'daily',
  scheduleTime: '09:00',
  scheduleDays: ['mo'],
  intervalHours: '6',
};

// A refresh that never settles: the engine's configuration read hanging on a busy machine.
function data(): AutomationsData {
  return {
    scope: { baseUrl: 'http://127.0.0.1:7001', token: 't', workspaceId: 'ws_1' },
    connection: { workspace: { id: 'a', path: '/w/a' }, directory: '/w/a' },
    refresh: vi.fn(() => new Promise<void>(() => {})),
    dropRuns: vi.fn(),
  } as unknown as AutomationsData;
}

afterEach(() => vi.clearAllMocks());

describe('automation actions while the lists refresh slowly', () => {
  it('a created job closes the editor at once and is selected; the refresh is asked for', async () => {
    server.scopeCreateScheduledJob.mockResolvedValue({ job: { slug: 'morning-brief', name: 'morning-brief' } });
    const select = vi.fn();
    const d = data();
    const { result } = renderHook(() => useAutomationActions(d, select));
    let saved: boolean | undefined;
    await act(async () => {
      saved = await result.current.save(values, null, 'morning-brief');
    });
    expect(saved).toBe(true);
    expect(select).toHaveBeenCalledWith('morning-brief');
    expect(d.refresh).toHaveBeenCalledTimes(1);
    expect(toast.success).toHaveBeenCalledWith('自动化已创建。');
  });

  it('a delete ends its busy state without waiting for the refresh', async () => {
    server.scopeDeleteScheduledJob.mockResolvedValue({});
    const d = data();
    const { result } = renderHook(() => useAutomationActions(d, vi.fn()));
    let removed: boolean | undefined;
    await act(async () => {
      removed = await result.current.remove({ slug: 'morning-brief', name: 'morning-brief' } as never);
    });
    expect(removed).toBe(true);
    expect(d.refresh).toHaveBeenCalledTimes(1);
  });

  it('a failed create says why and keeps the editor open', async () => {
    server.scopeCreateScheduledJob.mockRejectedValue(new Error('Job name taken'));
    const d = data();
    const { result } = renderHook(() => useAutomationActions(d, vi.fn()));
    let saved: boolean | undefined;
    await act(async () => {
      saved = await result.current.save(values, null, 'morning-brief');
    });
    expect(saved).toBe(false);
    expect(toast.error).toHaveBeenCalledWith('Job name taken');
    expect(d.refresh).not.toHaveBeenCalled();
  });
});

// The job as the scheduler stores it after a save of `values`.
const stored = {
  slug: 'morning-brief',
  name: 'morning-brief',
  schedule: '0 9 * * 1',
  prompt: 'Summarise the inbox.',
  workdir: '/w/a',
  run: { prompt: 'Summarise the inbox.', title: 'Morning brief' },
};

describe('saving an automation that exists', () => {
  it.each([
    ['untouched: nothing is sent and the notice says so', values, false],
    ['a new prompt is sent', { ...values, prompt: 'Summarise the calendar' }, true],
    ['another day is sent', { ...values, scheduleDays: ['mo', 'tu'] as AutomationFormValues['scheduleDays'] }, true],
    ['a new name is sent', { ...values, name: 'Evening brief' }, true],
  ])('%s', async (_, edited, sent) => {
    server.scopeUpdateScheduledJob.mockResolvedValue({ job: stored });
    const { result } = renderHook(() => useAutomationActions(data(), vi.fn()));
    let saved: boolean | undefined;
    await act(async () => {
      saved = await result.current.save(edited, stored, 'morning-brief');
    });
    expect(saved).toBe(true);
    expect(server.scopeUpdateScheduledJob.mock.calls.length > 0).toBe(sent);
    expect(toast.success.mock.calls).toEqual(sent ? [['自动化已更新。']] : []);
    expect(toast.info.mock.calls).toEqual(sent ? [] : [['自动化没有更改，无需保存。']]);
  });
});
