import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';

import { appActions } from '@/core/store/app-actions';
import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { SettingsCard } from '../frame/settings-layout';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import { asOwnChange } from '@/workspace/reload/own-changes';
import { configFileTrigger, rawConfigFileName, rawConfigProblem, rawConfigQueryKey, rawConfigStore, saveRawConfig, type RawConfigFile, type RawConfigStore } from './raw-config';
import { withFileLineEndings } from '@/lib/line-endings';
import type { ProjectConfigName } from '@/clients/native/opencode-config';

const REFRESHED = [['desktop', 'config'], ['desktop', 'provider-state'], ['desktop', 'skills'], ['desktop', 'mcp-status']] as const;

// The text as the text box holds it: every line ending LF, no byte-order mark.
const asShown = (text: string) => text.replace(/^\ufeff/, '').replace(/\r\n?/g, '\n');

/**
 * Why the editor stopped before writing: the file on disk is no longer the
 * one the editor opened (another program, or another screen, changed it).
 * `disk` is the file as it is now.
 */
interface Conflict {
  disk: RawConfigFile;
  onSave: boolean;
}

export function RawConfigEditor() {
  const { workspaceConfig, serverInfo } = useWorkbench();
  const queryClient = useQueryClient();
  // With opencode.json and opencode.jsonc side by side (OpenCode merges
  // both), the user picks the file; none picked is the preferred one.
  const [choice, setChoice] = useState<ProjectConfigName | null>(null);
  const store = rawConfigStore(workspaceConfig, serverInfo, choice);
  // Never opened on a copy kept from an earlier visit: the file is read
  // again each time the editor opens.
  const file = useQuery({ queryKey: rawConfigQueryKey(workspaceConfig, choice), queryFn: () => store.read(), enabled: Boolean(workspaceConfig), staleTime: 0, gcTime: 0 });
  const [text, setText] = useState('');
  // The file the text was opened from (or last saved as): what a save expects to find on disk.
  const [base, setBase] = useState<RawConfigFile | null>(null);
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const edited = base !== null && asShown(text) !== asShown(base.text);
  const editedRef = useRef(edited);
  editedRef.current = edited;
  const baseRef = useRef(base);
  baseRef.current = base;
  const open = (next: RawConfigFile) => {
    setBase(next);
    setText(next.text);
    setConflict(null);
  };
  useEffect(() => {
    if (!file.data) return;
    // A text the user is editing is never replaced: a file changed under it
    // is announced, and the user chooses.
    if (file.data.text === baseRef.current?.text) return;
    if (editedRef.current) setConflict((known) => known ?? { disk: file.data, onSave: false });
    else open(file.data);
  }, [file.data]);
  // The save is the interface's own change: the watcher's report of the file
  // adds no notice of its own, and the save's names the file it wrote.
  // The text, its base and its file come with each save, from the render
  // whose button was clicked: the mutation's own options are only renewed
  // after the screen is painted, so a click on a button just enabled would
  // otherwise compare with the state of the render before (no base: the
  // other program's change overwritten unseen).
  const save = useMutation({
    mutationFn: ({ value, base, store, overwrite }: { value: string; base: RawConfigFile | null; store: RawConfigStore; overwrite: boolean }) =>
      asOwnChange(async () => {
        // The file as it is on disk now, not as the editor last read it.
        const disk = await store.read();
        if (!overwrite && base && disk.text !== base.text) {
          // Nothing typed: nothing of the user's to keep, the file is shown as it is now.
          if (asShown(value) === asShown(base.text)) {
            open(disk);
            toast.info('原始配置没有更改，无需保存。');
          } else setConflict({ disk, onSave: true });
          return;
        }
        // The text as it is on disk (the editor shows it with LF line
        // endings): nothing to write, nothing to reload.
        if (withFileLineEndings(disk.text, value) === disk.text) {
          open(disk);
          toast.info('原始配置没有更改，无需保存。');
          return;
        }
        const written = withFileLineEndings(disk.text, value);
        await saveRawConfig(store, value, disk.text);
        open({ ...disk, text: written });
        await Promise.all(REFRESHED.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
        toast.success('原始配置已更新。');
        appActions.markReloadRequired('config', configFileTrigger(disk.path));
      }),
    onError: (error) => toast.error(errorMessageText(error)),
  });
  useSettingsErrorToast(file.error ? errorMessageText(file.error) : null, '原始工作区配置');
  const tooShort = text.length < 2;
  const fileName = rawConfigFileName(base?.path ?? file.data?.path);
  return (
    <SettingsCard title="原始工作区配置" description="直接编辑完整的配置文件，用于界面中没有的高级选项。">
      {file.data && file.data.files.length > 1 ? (
        <div className="flex flex-wrap items-center gap-2 text-xs" role="group" aria-label="配置文件" data-testid="raw-config-files">
          <span className="text-muted-foreground">OpenCode 会合并这两个文件，选择要编辑的文件：</span>
          {file.data.files.map((name) => (
            // Another file is opened only once what was typed here is saved.
            <Button key={name} size="sm" variant={name === fileName ? 'default' : 'outline'} aria-pressed={name === fileName} disabled={edited && name !== fileName} data-file={name} onClick={() => setChoice(name)}>
              {name}
            </Button>
          ))}
        </div>
      ) : null}
      {base?.path ? <p className="font-mono text-xs text-muted-foreground" data-testid="raw-config-path">{base.path}</p> : null}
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
        <Button disabled={tooShort || file.isLoading || save.isPending || !base || (conflict?.onSave ?? false)} onClick={() => save.mutate({ value: text, base, store, overwrite: false })}>
          {save.isPending ? '保存中...' : '保存原始配置'}
        </Button>
        <span className="text-xs text-muted-foreground">保存后会自动刷新模型提供商、技能和 MCP 状态。</span>
      </div>
      {conflict ? (
        <div className="flex flex-col gap-2 rounded-md border border-amber-500/60 bg-amber-500/10 p-3 text-sm" role="alert" data-testid="raw-config-conflict">
          <p>
            {conflict.onSave
              ? `${fileName} 在编辑器打开后已被其他程序更改，没有保存。请选择保留哪一方的内容：`
              : `${fileName} 已被其他程序更改；你未保存的更改仍在编辑器中。请选择保留哪一方的内容：`}
          </p>
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="outline" disabled={save.isPending} onClick={() => open(conflict.disk)}>
              放弃我的更改，载入文件当前内容
            </Button>
            <Button size="sm" variant="outline" disabled={save.isPending || tooShort} onClick={() => save.mutate({ value: text, base, store, overwrite: true })}>
              用我的更改覆盖文件
            </Button>
            <Button size="sm" variant="ghost" disabled={save.isPending} onClick={() => { setBase(conflict.disk); setConflict(null); }}>
              继续编辑，稍后再保存
            </Button>
          </div>
        </div>
      ) : null}
      {!tooShort && rawConfigProblem(text) ? <p className="text-xs text-destructive" data-testid="raw-config-problem">{rawConfigProblem(text)}</p> : null}
    </SettingsCard>
  );
}
