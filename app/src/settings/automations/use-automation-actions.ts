// The section's actions: save, run now and delete, with their toasts.
import { useState } from 'react';
import { toast } from 'sonner';

import { scopeCreateScheduledJob, scopeDeleteScheduledJob, scopeRunScheduledJob, scopeUpdateScheduledJob } from '@/clients/server/scope-actions';
import { errorMessageText } from '@/lib/redact';
import type { AutomationFormValues } from './automation-form-schema';
import { buildCreateJobPayload, buildUpdateJobPayload, jobKey, jobTitle, jobUpdateChanges, type ScheduledJob } from './drafts';
import { formSchedule } from './schedule';
import type { AutomationsData } from './use-automations-data';

const NOT_READY = 'Corvina 服务尚未准备好，无法管理自动化。';
const fail = (error: unknown) => toast.error(errorMessageText(error) || String(error));

export function useAutomationActions(data: AutomationsData, select: (slug: string | null) => void) {
  const [runningKey, setRunningKey] = useState<string | null>(null);
  const [awaitingKey, setAwaitingKey] = useState<string | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);

  async function save(values: AutomationFormValues, editing: ScheduledJob | null, draftSlug: string): Promise<boolean> {
    try {
      if (!data.scope) throw new Error(NOT_READY);
      const schedule = formSchedule({ ...values, scheduleDays: values.scheduleDays });
      if (!schedule) throw new Error('调度设置不完整。');
      const workdir = editing?.workdir?.trim() || data.connection?.directory?.trim() || data.connection?.workspace.path?.trim() || null;
      const input = { name: values.name, description: values.description, prompt: values.prompt, schedule, workdir };
      let answer: { job?: ScheduledJob } | null;
      if (editing) {
        const { target, payload } = buildUpdateJobPayload(editing, input);
        // Saved as it stands: nothing is sent, so its file is not written again.
        if (!jobUpdateChanges(editing, payload)) {
          toast.info('自动化没有更改，无需保存。');
          return true;
        }
        answer = (await scopeUpdateScheduledJob(data.scope, target, payload)) as { job?: ScheduledJob } | null;
        toast.success('自动化已更新。');
      } else {
        answer = (await scopeCreateScheduledJob(data.scope, buildCreateJobPayload(draftSlug, input))) as { job?: ScheduledJob } | null;
        toast.success('自动化已创建。');
      }
      if (answer?.job) select(jobKey(answer.job) || null);
      // The editor closes at once; the lists follow (the engine's configuration can be slow to read).
      void data.refresh();
      return true;
    } catch (error) {
      fail(error);
      return false;
    }
  }

  async function runNow(job: ScheduledJob) {
    const key = jobKey(job);
    if (!data.scope || !key) return void toast.error(NOT_READY);
    setRunningKey(key);
    setAwaitingKey(key);
    try {
      await scopeRunScheduledJob(data.scope, key);
      select(key);
      toast.success(`已开始运行 ${jobTitle(job)}。`);
      data.dropRuns(key);
      void data.refresh();
    } catch (error) {
      setAwaitingKey(null);
      fail(error);
    } finally {
      setRunningKey(null);
    }
  }

  async function remove(job: ScheduledJob): Promise<boolean> {
    if (!data.scope) return void toast.error(NOT_READY), false;
    setDeleteBusy(true);
    try {
      await scopeDeleteScheduledJob(data.scope, jobKey(job));
      select(null);
      toast.success(`已删除 ${jobTitle(job)}。`);
      void data.refresh();
      return true;
    } catch (error) {
      fail(error);
      return false;
    } finally {
      setDeleteBusy(false);
    }
  }

  return { save, runNow, remove, runningKey, awaitingKey, clearAwaiting: () => setAwaitingKey(null), deleteBusy };
}
