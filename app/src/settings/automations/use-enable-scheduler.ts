// The card's "启用调度插件": read what would be written, ask, write, reload.
import { useState } from 'react';
import { toast } from 'sonner';

import { appActions } from '@/core/store/app-actions';
import { asOwnChange } from '@/workspace/reload/own-changes';
import { settingsErrorText } from '../frame/use-settings-action';
import { addSchedulerPlugin, planSchedulerPlugin, type SchedulerPluginPlan } from './enable-scheduler';
import { SCHEDULER_PLUGIN } from './engine-state';

export interface EnableTarget {
  projectDir: string;
  /** The `plugin` entry naming the application's own copy. */
  entry: string;
}

/** `target` is null where nothing here can add the plugin; `onAdded` gets the folder whose file now lists it. */
export function useEnableScheduler(target: EnableTarget | null, onAdded: (projectDir: string) => void) {
  const [plan, setPlan] = useState<SchedulerPluginPlan | null>(null);
  const [busy, setBusy] = useState(false);

  const ask = async () => {
    if (!target || busy) return;
    setBusy(true);
    try {
      setPlan(await planSchedulerPlugin(target.projectDir, target.entry));
    } catch (error) {
      toast.error(`无法启用调度插件：${settingsErrorText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const confirm = async () => {
    if (!plan || busy) return;
    setBusy(true);
    try {
      // The interface's own change of the configuration file: the watcher's
      // report of it adds no notice beside the plugin's own.
      await asOwnChange(async () => {
        await addSchedulerPlugin(plan);
        setPlan(null);
        onAdded(plan.projectDir);
        // One reload, through the workspace's own reload path: it waits for a
        // running session to finish, and joins a reload the watcher asks for.
        appActions.markReloadRequired('plugins', { type: 'plugin', name: SCHEDULER_PLUGIN, action: 'added', path: plan.path });
        appActions.requestReloadApply();
      });
    } catch (error) {
      toast.error(`无法启用调度插件：${settingsErrorText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  return { plan, busy, ask, cancel: () => !busy && setPlan(null), confirm };
}
