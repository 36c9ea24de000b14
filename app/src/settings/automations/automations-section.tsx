import { useEffect, useMemo, useState } from 'react';
import { toast } from 'sonner';

import { Button } from '@/ui/button';
import { settingsErrorText } from '../frame/use-settings-action';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import { AutomationCard } from './automation-card';
import { AutomationEditorDialog } from './automation-editor-dialog';
import { DeleteAutomationDialog } from './delete-automation-dialog';
import { automationDraftFromJob, automationDraftFromTemplate, defaultAutomationDraft, jobKey, jobTitle, type AutomationDraft, type AutomationTemplate, type ScheduledJob } from './drafts';
import { EmptyState } from './empty-state';
import { newestFirst, runButtonState } from './engine-state';
import { EnableSchedulerDialog } from './enable-scheduler-dialog';
import { EngineStatus } from './engine-status';
import { RunHistorySheet } from './run-history-sheet';
import { flattenRunPages } from './runs';
import { TemplateLibrary } from './template-library';
import { useAutomationActions } from './use-automation-actions';
import { useAutomationsData } from './use-automations-data';
import { useEnableScheduler } from './use-enable-scheduler';

function jobsEmptyCase(data: ReturnType<typeof useAutomationsData>): [string, string] {
  if (data.jobs.isLoading || data.scopeQuery.isLoading) return ['正在加载任务', '正在同步当前工作区中的自动化任务。'];
  if (!data.scope) return ['服务尚未连接', '连接当前工作区的 Corvina 服务后，才可查看和管理自动化。'];
  if (!data.pluginInstalled && data.enableTarget) return ['调度引擎未启用', '在上方启用调度插件后，即可创建或查看自动化。'];
  if (!data.pluginInstalled) return ['调度引擎未启用', '按上方说明把调度插件加入 opencode.json 并重载引擎后，即可创建或查看自动化。'];
  if (!data.ready) return ['调度引擎尚未就绪', '当前暂时无法读取任务，请稍后刷新重试。'];
  return ['还没有自动化', '当前工作区还没有调度任务，可从模板创建或直接新建。'];
}

export default function AutomationsSettings() {
  const [selected, setSelected] = useState<string | null>(null);
  // The folder whose file got the scheduler plugin from the card: until its engine reloads, it waits for that.
  const [pluginAddedTo, setPluginAddedTo] = useState<string | null>(null);
  const data = useAutomationsData(selected, pluginAddedTo);
  const enabler = useEnableScheduler(data.enableTarget, setPluginAddedTo);
  const actions = useAutomationActions(data, setSelected);
  const [editor, setEditor] = useState<{ draft: AutomationDraft; job: ScheduledJob | null; key: number } | null>(null);
  const [pendingDelete, setPendingDelete] = useState<ScheduledJob | null>(null);
  useSettingsErrorToast(data.scopeQuery.error ? settingsErrorText(data.scopeQuery.error) : null, '自动化');
  useSettingsErrorToast(data.templates.error ? settingsErrorText(data.templates.error) : null, '管理端模板');
  useSettingsErrorToast(data.status.error ? settingsErrorText(data.status.error) : null, '调度引擎');

  const jobs = useMemo(() => newestFirst(data.jobList), [data.jobList]);
  const selectedJob = jobs.find((job) => jobKey(job) === selected) ?? null;
  const runs = flattenRunPages(data.runs.data?.pages);
  const anyRunning = runs.some((run) => run.status === 'running') || jobs.some((job) => job.lastRunStatus === 'running');
  const { awaitingKey, clearAwaiting } = actions;
  useEffect(() => {
    if (awaitingKey && awaitingKey === selected && runs.length > 0 && !data.runs.isFetching) clearAwaiting();
  }, [awaitingKey, selected, runs.length, data.runs.isFetching, clearAwaiting]);
  // A run in progress finishes on the server; look again until it has.
  const { refresh } = data;
  useEffect(() => {
    if (!anyRunning) return;
    const timer = window.setInterval(() => void refresh(), 2000);
    return () => window.clearInterval(timer);
  }, [anyRunning, refresh]);

  const open = (draft: AutomationDraft, job: ScheduledJob | null) => setEditor({ draft, job, key: Date.now() });
  const edit = (job: ScheduledJob) => {
    const draft = automationDraftFromJob(job);
    if (!draft) return void toast.error('该自动化的调度配置无效，无法载入编辑器。');
    if (draft.scheduleMode === 'custom') return void toast.error('当前仅支持每天和间隔调度，自定义 cron 暂不支持在此编辑。');
    open(draft, job);
  };
  const [emptyTitle, emptyText] = jobsEmptyCase(data);

  return (
    <div className="mt-6 space-y-6" data-testid="automations-settings">
      <EngineStatus view={data.engine} fetching={data.fetching} onRefresh={() => void data.refresh()} onEnable={() => void enabler.ask()} enableBusy={enabler.busy} />
      <TemplateLibrary
        signedIn={data.signedIn}
        loading={data.templates.isLoading}
        failed={data.templates.isError}
        templates={data.templateList}
        disabled={!data.editorEnabled}
        onUse={(template: AutomationTemplate) => open(automationDraftFromTemplate(template), null)}
      />
      <section className="space-y-3">
        <div className="flex items-end justify-between gap-2">
          <div>
            <h2 className="text-sm font-semibold">调度任务</h2>
            <p className="text-xs text-muted-foreground">当前工作区中的调度任务。</p>
          </div>
          <Button size="sm" disabled={!data.editorEnabled} onClick={() => open(defaultAutomationDraft(), null)}>
            新建自动化
          </Button>
        </div>
        {jobs.length === 0 ? (
          <EmptyState title={emptyTitle} text={emptyText} />
        ) : (
          <div className="grid gap-3 sm:grid-cols-2">
            {jobs.map((job) => {
              const key = jobKey(job);
              const title = jobTitle(job);
              return (
                <AutomationCard
                  key={key}
                  job={job}
                  running={actions.runningKey === key}
                  awaiting={actions.awaitingKey === key}
                  run={runButtonState({ title, inFlight: actions.runningKey === key, hasScope: Boolean(data.scope), ready: data.ready, engineLabel: data.engine.label, lastRunStatus: job.lastRunStatus })}
                  onRun={(j) => void actions.runNow(j)}
                  onEdit={edit}
                  onView={(j) => setSelected((current) => (current === jobKey(j) ? null : jobKey(j)))}
                  onDelete={setPendingDelete}
                />
              );
            })}
          </div>
        )}
      </section>
      {editor ? (
        <AutomationEditorDialog
          key={editor.key}
          open
          editing={Boolean(editor.job)}
          draft={editor.draft}
          enabled={data.editorEnabled}
          onOpenChange={(next) => !next && setEditor(null)}
          onSave={async (values) => {
            if (await actions.save(values, editor.job, editor.draft.slug)) setEditor(null);
          }}
        />
      ) : null}
      <RunHistorySheet job={selectedJob} data={data} awaiting={actions.awaitingKey === selected && selected !== null} onClose={() => setSelected(null)} />
      <EnableSchedulerDialog plan={enabler.plan} busy={enabler.busy} onCancel={enabler.cancel} onConfirm={() => void enabler.confirm()} />
      <DeleteAutomationDialog
        job={pendingDelete}
        busy={actions.deleteBusy}
        onCancel={() => setPendingDelete(null)}
        onConfirm={async (job) => {
          if (await actions.remove(job)) setPendingDelete(null);
        }}
      />
    </div>
  );
}
