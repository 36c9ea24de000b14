import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { toast } from 'sonner';

import { appActions } from '@/core/store/app-actions';
import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard } from '../frame/settings-layout';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import { asOwnChange } from '@/workspace/reload/own-changes';
import { configFileTrigger, rawConfigFileName, rawConfigProblem, rawConfigQueryKey, rawConfigStore, saveRawConfig } from './raw-config';
import { withFileLineEndings } from '@/lib/line-endings';
import type { ProjectConfigName } from '@/clients/native/opencode-config';

const REFRESHED = [['desktop', 'config'], ['desktop', 'provider-state'], ['desktop', 'skills'], ['desktop', 'mcp-status']] as const;

export function RawConfigEditor() {
  const { workspaceConfig, serverInfo } = useWorkbench();
  const queryClient = useQueryClient();
  // With opencode.json and opencode.jsonc side by side (OpenCode merges
  // both), the user picks the file; none picked is the preferred one.
  const [choice, setChoice] = useState<ProjectConfigName | null>(null);
  const store = rawConfigStore(workspaceConfig, serverInfo, choice);
  const file = useQuery({ queryKey: rawConfigQueryKey(workspaceConfig, choice), queryFn: () => store.read(), enabled: Boolean(workspaceConfig), staleTime: 0 });
  const [text, setText] = useState('');
  useEffect(() => {
    if (file.data) setText(file.data.text);
  }, [file.data]);
  // The save is the interface's own change: the watcher's report of the file
  // adds no notice of its own, and the save's names the file it wrote.
  const save = useMutation({
    mutationFn: (value: string) =>
      asOwnChange(async () => {
        // The text as it was read (the editor shows it with LF line endings):
        // nothing to write, nothing to reload.
        if (file.data && withFileLineEndings(file.data.text, value) === file.data.text) {
          toast.info('原始配置没有更改，无需保存。');
          return;
        }
        await saveRawConfig(store, value, file.data?.text);
        await Promise.all(REFRESHED.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
        toast.success('原始配置已更新。');
        appActions.markReloadRequired('config', configFileTrigger(file.data?.path));
      }),
    onError: (error) => toast.error(errorMessageText(error)),
  });
  useSettingsErrorToast(file.error ? errorMessageText(file.error) : null, '原始工作区配置');
  const tooShort = text.length < 2;
  const fileName = rawConfigFileName(file.data?.path);
  // Another file is opened only once what was typed here is saved.
  const unsaved = Boolean(file.data) && withFileLineEndings(file.data!.text, text) !== file.data!.text;
  return (
    <SettingsCard title="原始工作区配置" description="直接编辑完整的配置文件，用于界面中没有的高级选项。">
      {file.data && file.data.files.length > 1 ? (
        <div className="flex flex-wrap items-center gap-2 text-xs" role="group" aria-label="配置文件" data-testid="raw-config-files">
          <span className="text-muted-foreground">OpenCode 会合并这两个文件，选择要编辑的文件：</span>
          {file.data.files.map((name) => (
            <Button key={name} size="sm" variant={name === fileName ? 'default' : 'outline'} aria-pressed={name === fileName} disabled={unsaved && name !== fileName} data-file={name} onClick={() => setChoice(name)}>
              {name}
            </Button>
          ))}
        </div>
      ) : null}
      {file.data?.path ? <p className="font-mono text-xs text-muted-foreground" data-testid="raw-config-path">{file.data.path}</p> : null}
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium" data-testid="raw-config-name">{fileName}</span>
        <textarea
          className="min-h-[26rem] rounded-md border border-border bg-background p-3 font-mono text-xs"
          spellCheck={false}
          value={text}
          aria-label={fileName}
          data-testid="raw-config-text"
          onChange={(event) => setText(event.target.value)}
        />
      </label>
      <div className="flex items-center gap-3">
        <Button disabled={tooShort || file.isLoading || save.isPending || !file.data} onClick={() => save.mutate(text)}>
          {save.isPending ? '保存中...' : '保存原始配置'}
        </Button>
        <span className="text-xs text-muted-foreground">保存后会自动刷新模型提供商、技能和 MCP 状态。</span>
      </div>
      {!tooShort && rawConfigProblem(text) ? <p className="text-xs text-destructive" data-testid="raw-config-problem">{rawConfigProblem(text)}</p> : null}
    </SettingsCard>
  );
}
