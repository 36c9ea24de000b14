import { useForm, useStore } from '@tanstack/react-form';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';

import { opencodeConfigQuery, serverWorkspaceConfigQuery } from '@/clients/queries/options';
import type { WorkspaceServerConfig } from '@/clients/server/types';
import { opencodeConfigQueryKey, serverWorkspaceConfigQueryKey } from '@/clients/queries/keys';
import { resolveServerScope, serverClientFor } from '@/clients/server/scope';
import { appActions } from '@/core/store/app-actions';
import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { SkeletonRows } from '@/ui/skeleton-rows';
import { asOwnChange } from '@/workspace/reload/own-changes';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { configFileTrigger, rawConfigStore, serverConfigTrigger } from '../advanced/raw-config';
import { editableProjectDir } from '@/clients/prompts/mcp';
import { serverUnreachable } from '@/clients/server/request';
import { patchFilesConfig, readFilesConfig } from './project-files-config';
import { restoreJsoncMember } from '@/lib/jsonc';
import type { ProjectConfigName } from '@/clients/native/opencode-config';
import { SettingsCard, SettingsSubsection } from '../frame/settings-layout';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import {
  MODEL_FIELD_LABELS,
  modelSettingsChanged,
  modelSettingsDefaults,
  modelSettingsPatch,
  modelSettingsSchema,
  modelStatusText,
  memberFile,
  NO_WRITABLE_SCOPE_MODEL,
  patchChanges,
  rebaseModelSettings,
  shownModelConfig,
  type ModelFormStatus,
  type ModelSettingsValues,
} from './model-settings';
import { SwitchField, TextField } from './model-settings-fields';
import { useServerWorkspaceConfig } from './use-workspace-config';
import { workspaceBusyState } from './workspace-busy';

const UNSET = '留空表示不设置';

export function ModelSettingsCard({ variant = 'plain' }: { variant?: 'card' | 'plain' }) {
  const workbench = useWorkbench();
  const { workspaceConfig, serverInfo } = workbench;
  const queryClient = useQueryClient();
  const server = useServerWorkspaceConfig();
  const opencode = useQuery(opencodeConfigQuery(workspaceConfig));
  const scope = useQuery({
    queryKey: ['desktop', 'tarnwell-scope', 'model-settings', workspaceConfig?.workspace.id ?? 'none', serverInfo?.baseUrl ?? ''],
    queryFn: () => resolveServerScope(workspaceConfig, serverInfo),
    enabled: Boolean(workspaceConfig),
  });
  // Without its Tarnwell server a local workspace's files are read and
  // written through the core, by the same rule as the server's.
  const projectDir = workspaceConfig ? editableProjectDir(workspaceConfig) : null;
  const serverAway = Boolean(projectDir) && !server.data && Boolean(server.query.error) && serverUnreachable(server.query.error);
  const filesKey = ['desktop', 'config', 'project-files', projectDir ?? ''];
  const files = useQuery({
    queryKey: filesKey,
    queryFn: () => readFilesConfig(projectDir!),
    enabled: serverAway,
    staleTime: 0,
  });
  const fromFiles = serverAway ? (files.data ?? null) : null;
  const view = server.data ?? fromFiles;
  const stored = view?.opencode;
  // OpenCode merges opencode.json and opencode.jsonc; each field is saved in the file it lives in.
  const sources = view?.opencodeSources;
  const computed = modelSettingsDefaults(shownModelConfig(view?.effectiveOpencode, opencode.data, stored));
  // A refetch that brings the same values keeps the form (and what is typed in it) as it is.
  const defaultsKey = JSON.stringify(computed);
  const defaults = useMemo(() => computed, [defaultsKey]);
  const [status, setStatus] = useState<ModelFormStatus>('idle');
  // The project's files as they were when the form opened: a member cleared
  // by one save and set again by a later one goes back where it stood there,
  // with its comments, not to the end of the file.
  const opened = useRef<[ProjectConfigName, string][]>([]);
  // Taken once per workspace: a later render (a refetch, a new server
  // address object) is not a new opening.
  const openedKey = `${workspaceConfig?.workspace.id ?? ''}|${workspaceConfig?.directory ?? ''}|${serverInfo?.baseUrl ?? ''}`;
  useEffect(() => {
    let live = true;
    opened.current = [];
    void (async () => {
      const preferred = await rawConfigStore(workspaceConfig, serverInfo).read();
      const texts: [ProjectConfigName, string][] = [];
      for (const name of preferred.files) texts.push([name, preferred.files.length > 1 ? (await rawConfigStore(workspaceConfig, serverInfo, name).read()).text : preferred.text]);
      if (live) opened.current = texts;
    })().catch(() => undefined);
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one snapshot per workspace (openedKey)
  }, [openedKey]);
  // Sets the members of `patch` that were in a file at open and are in none
  // now where they stood; the rest of the patch is left to the server.
  const restoreMembers = async (patch: Record<string, unknown>, stored: unknown) => {
    const rest = { ...patch };
    for (const [key, value] of Object.entries(patch)) {
      if (value === null || typeof value === 'object' || (stored && typeof stored === 'object' && key in stored)) continue;
      // The last file holding it is the one OpenCode took it from.
      for (const [name, text] of [...opened.current].reverse()) {
        const target = rawConfigStore(workspaceConfig, serverInfo, name);
        const now = await target.read();
        const next = restoreJsoncMember(text, now.text, key, value);
        if (next === null) continue;
        await target.write(next);
        delete rest[key];
        break;
      }
    }
    return rest;
  };

  // The save is the interface's own change of the configuration file: its
  // notice names the file, and the watcher's report of it adds none. A patch
  // that leaves the stored file as it is writes nothing.
  const save = useMutation({
    mutationFn: (values: ModelSettingsValues) =>
      asOwnChange(async () => {
        const target = scope.data ?? null;
        const direct = fromFiles && projectDir ? projectDir : null;
        if (!target && !direct) throw new Error(NO_WRITABLE_SCOPE_MODEL);
        // The save compares with the configuration as it is now: another
        // program may have written the file since the form last read it (with
        // automatic reload off nothing reads it again). Fetched, the form shows
        // it; where both changed a field, nothing is saved and the form asks.
        const now = (
          direct
            ? await queryClient.fetchQuery({ queryKey: filesKey, queryFn: () => readFilesConfig(direct), staleTime: 0 })
            : await queryClient.fetchQuery({ ...serverWorkspaceConfigQuery(workspaceConfig, serverInfo), staleTime: 0 })
        ) as WorkspaceServerConfig | null;
        const nowStored = now?.opencode ?? stored;
        const nowDefaults = now ? modelSettingsDefaults(shownModelConfig(now.effectiveOpencode, opencode.data, now.opencode)) : defaults;
        const rebased = rebaseModelSettings(defaults, values, nowDefaults);
        if (rebased.conflicts.length) return;
        const patch = modelSettingsPatch(nowStored, rebased.values, nowDefaults);
        if (!patchChanges(nowStored, patch)) {
          toast.info('配置没有更改，无需保存。');
          return;
        }
        const rest = await restoreMembers(patch, nowStored);
        let written: string | null = null;
        if (Object.keys(rest).length) {
          if (direct) written = await patchFilesConfig(direct, rest);
          else await serverClientFor(target!).patchConfig(target!.workspaceId, { opencode: rest });
        }
        await Promise.all([
          queryClient.invalidateQueries({ queryKey: serverWorkspaceConfigQueryKey(workspaceConfig, serverInfo) }),
          queryClient.invalidateQueries({ queryKey: opencodeConfigQueryKey(workspaceConfig) }),
          queryClient.invalidateQueries({ queryKey: ['desktop', 'config'] }),
        ]);
        toast.success('工作区配置已更新。');
        setStatus('saved');
        appActions.markReloadRequired('config', direct ? configFileTrigger(written) : await serverConfigTrigger(target!));
      }),
    onError: (error) => toast.error(errorMessageText(error)),
  });

  const form = useForm({
    defaultValues: defaults,
    validators: { onChange: modelSettingsSchema },
    onSubmit: async ({ value }) => {
      setStatus('idle');
      await save.mutateAsync(value).catch(() => undefined);
    },
  });
  // The configuration the form last showed, and the fields another program
  // changed in the file under an unsaved change of the user's, if any.
  const shown = useRef(defaults);
  const [conflict, setConflict] = useState<(keyof ModelSettingsValues)[] | null>(null);
  useEffect(() => {
    const before = shown.current;
    shown.current = defaults;
    const typed = form.state.values;
    // What the user typed stays, on top of the file as it is now; where the
    // other program changed the same field, the user chooses.
    const rebased = before === defaults ? null : rebaseModelSettings(before, typed, defaults);
    form.reset(defaults);
    if (rebased && modelSettingsChanged(rebased.values, defaults)) {
      for (const [key, value] of Object.entries(rebased.values) as [keyof ModelSettingsValues, never][]) {
        if (value !== defaults[key]) form.setFieldValue(key, value);
      }
      setConflict(rebased.conflicts.length ? rebased.conflicts : null);
      return;
    }
    setConflict(null);
    setStatus('idle');
  }, [defaults, form]);
  const values = useStore(form.store, (state) => state.values);
  const canSubmit = useStore(form.store, (state) => state.canSubmit);
  const changed = modelSettingsChanged(values, defaults);
  const busyState = workspaceBusyState(workbench);
  const restarting = busyState.serviceStarting || busyState.configReloading;
  const shownError = serverAway ? files.error : server.query.error;
  useSettingsErrorToast(shownError && !restarting ? errorMessageText(shownError) : null, '模型与压缩');

  const loaded = fromFiles ? true : Boolean(server.data) && !scope.isLoading;
  const waiting = !view && (restarting || server.query.isLoading || (serverAway && files.isLoading));
  const body = waiting ? (
    <SkeletonRows label="正在加载模型配置..." rows={4} />
  ) : (
    <form
      className="flex flex-col gap-5"
      data-testid="model-settings"
      onSubmit={(event) => {
        event.preventDefault();
        void form.handleSubmit();
      }}
      onChange={() => setStatus((s) => (s === 'dirty' ? s : 'dirty'))}
    >
      <SettingsSubsection title="问答配置" />
      <div className="grid gap-4 md:grid-cols-3">
        <form.Field name="model">{(field) => <TextField field={field} file={memberFile(sources, 'model')} title="主模型" description="会话默认使用的主模型。" placeholder={UNSET} />}</form.Field>
        <form.Field name="smallModel">{(field) => <TextField field={field} file={memberFile(sources, 'small_model')} title="小模型" description="轻量任务优先使用的小模型。" placeholder={UNSET} />}</form.Field>
        <form.Field name="defaultAgent">{(field) => <TextField field={field} file={memberFile(sources, 'default_agent')} title="默认智能体" description="新会话默认使用的智能体。" placeholder={UNSET} />}</form.Field>
      </div>
      <SettingsSubsection title="上下文压缩" />
      <div className="grid gap-4 md:grid-cols-2">
        <form.Field name="compactionAuto">
          {(field) => <SwitchField field={field} title="自动压缩" description="上下文满时自动压缩，默认开启。" disabled={scope.isLoading || !scope.data} />}
        </form.Field>
        <form.Field name="compactionPrune">{(field) => <SwitchField field={field} title="工具裁剪输出" description="自动裁剪旧的工具输出，默认开启。" />}</form.Field>
      </div>
      <div className="grid gap-4 md:grid-cols-3">
        <form.Field name="compactionTailTurns">
          {(field) => <TextField field={field} numeric title="保留最近轮次" description="压缩时保留最近 N 轮对话原文。" placeholder="默认值：2" />}
        </form.Field>
        <form.Field name="compactionPreserveRecentTokens">
          {(field) => <TextField field={field} numeric title="保留最近 Token" description="压缩后保留最近 N 个 token 原文。" placeholder={UNSET} />}
        </form.Field>
        <form.Field name="compactionReserved">
          {(field) => <TextField field={field} numeric title="预留 Token" description="压缩时预留 token 缓冲区，防止溢出。" placeholder={UNSET} />}
        </form.Field>
      </div>
      <SettingsSubsection title="工具输出" />
      <div className="grid gap-4 md:grid-cols-2">
        <form.Field name="toolOutputMaxLines">
          {(field) => <TextField field={field} numeric title="最大行数" description="超过多少行后截断并写磁盘。" placeholder="默认值：2000" />}
        </form.Field>
        <form.Field name="toolOutputMaxBytes">
          {(field) => <TextField field={field} numeric title="最大字节" description="超过多少字节后截断并写磁盘。" placeholder="默认值：51200" />}
        </form.Field>
      </div>
      <div className="flex items-center gap-3">
        <Button type="submit" disabled={!canSubmit || !changed || !loaded || save.isPending}>
          {save.isPending ? '保存中...' : '保存配置'}
        </Button>
        <span className="text-sm text-muted-foreground" data-testid="model-settings-status">
          {modelStatusText(save.isPending, status, changed)}
        </span>
      </div>
      {conflict ? (
        <div className="flex flex-col gap-2 rounded-md border border-amber-500/60 bg-amber-500/10 p-3 text-sm" role="alert" data-testid="model-settings-conflict">
          <p>{`配置文件已被其他程序更改；你未保存的更改仍在表单中（${conflict.map((key) => MODEL_FIELD_LABELS[key]).join('、')}）。请选择保留哪一方的内容：`}</p>
          <div className="flex flex-wrap gap-2">
            <Button
              type="button"
              size="sm"
              variant="outline"
              disabled={save.isPending}
              onClick={() => {
                form.reset(defaults);
                setConflict(null);
                setStatus('idle');
              }}
            >
              放弃我的更改，载入文件当前内容
            </Button>
            <Button
              type="button"
              size="sm"
              variant="outline"
              disabled={save.isPending || !canSubmit || !loaded}
              onClick={() => {
                setConflict(null);
                void form.handleSubmit();
              }}
            >
              用我的更改覆盖文件
            </Button>
          </div>
        </div>
      ) : null}
    </form>
  );
  if (variant === 'plain') return body;
  return (
    <SettingsCard title="模型与压缩" description="默认模型、压缩细节和输出截断。">
      {body}
    </SettingsCard>
  );
}
