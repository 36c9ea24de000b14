import { useState } from 'react';

import { pickDirectory } from '@/clients/native/dialogs';
import { normalizeMcpServerConfig, type McpEditConflict, type McpServerEntry } from '@/clients/prompts/mcp';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { customPayload, editPayload, emptyMcpForm, formFromEntry, formFromPreset, type McpForm } from './mcp-form';
import { McpKeyValueRows } from './mcp-key-value-rows';
import { presetPayload, type McpPreset } from './mcp-presets';
import { toastSettingsError } from '../frame/use-settings-action';
import type { McpActions } from './use-mcp-actions';

export type EditorTarget = { kind: 'custom' } | { kind: 'entry'; entry: McpServerEntry } | { kind: 'preset'; preset: McpPreset };

const field = 'h-9 w-full rounded-md border border-border bg-background px-3 text-sm';

function initialForm(target: EditorTarget): McpForm {
  if (target.kind === 'entry') return formFromEntry(target.entry);
  if (target.kind === 'preset') return formFromPreset(target.preset);
  return emptyMcpForm();
}

export interface McpEditorProps {
  target: EditorTarget;
  /** The names of the workspace's servers. */
  known: ReadonlySet<string>;
  remote: boolean;
  actions: McpActions;
  onClose: () => void;
}

export function McpEditor({ target: initialTarget, known, remote, actions, onClose }: McpEditorProps) {
  const [target, setTarget] = useState<EditorTarget>(initialTarget);
  const [form, setForm] = useState<McpForm>(() => initialForm(initialTarget));
  // The form as it opened on a stored server: the save changes only what differs from it.
  const [opened, setOpened] = useState(form);
  const [saving, setSaving] = useState(false);
  // Another program changed a member this edit changes too: the user chooses.
  const [conflict, setConflict] = useState<McpEditConflict | null>(null);
  const set = (patch: Partial<McpForm>) => setForm((prev) => ({ ...prev, ...patch }));
  const preset = target.kind === 'preset' ? target.preset : null;
  const entryName = target.kind === 'entry' ? target.entry.name : null;
  const title = preset ? `${preset.name} 设置` : entryName ? `${entryName} 设置` : '自定义 MCP';

  const save = async (overwrite = false) => {
    if (saving) return;
    let payload;
    try {
      payload = preset
        ? presetPayload(preset, form.values)
        : target.kind === 'entry'
          ? editPayload(target.entry, opened, form, remote, known.has(target.entry.name))
          : customPayload(form, remote);
    } catch (error) {
      toastSettingsError(error);
      return;
    }
    if (overwrite && payload.edit) payload = { ...payload, edit: { ...payload.edit, overwrite: true } };
    setSaving(true);
    setConflict(null);
    // A server the workspace does not hold yet is added, whichever way the editor opened.
    const action = known.has(payload.name) ? 'updated' : 'added';
    const ok = await actions.save(payload, preset ? `preset:${payload.name}` : `save:${payload.name}`, action, `已保存 MCP ${payload.name}。`, undefined, setConflict);
    setSaving(false);
    if (ok) onClose();
  };
  // The editor opens again on the entry as the file holds it now.
  const loadFromFile = (found: McpEditConflict) => {
    if (target.kind !== 'entry') return;
    // Removed from the file: there is nothing left to edit.
    if (!found.stored) return onClose();
    const config = normalizeMcpServerConfig(found.stored);
    if (!config) return;
    const entry = { ...target.entry, config, stored: found.stored };
    const next = formFromEntry(entry);
    setTarget({ kind: 'entry', entry });
    setForm(next);
    setOpened(next);
    setConflict(null);
  };

  return (
    <Dialog open onOpenChange={(open) => !open && !saving && onClose()}>
      <DialogContent className="max-h-[90vh] max-w-2xl overflow-y-auto" data-testid="mcp-editor">
        <DialogTitle className="text-base font-semibold">{title}</DialogTitle>
        <DialogDescription className="mt-1 text-sm text-muted-foreground">
          {preset ? '填写必需的模板值并保存。解析后的 MCP 配置会写入当前 workspace。' : '创建或更新远程/本地 MCP 服务，包括请求头、环境变量、OAuth 配置和超时。'}
        </DialogDescription>
        {target.kind === 'entry' && target.entry.file ? (
          <p className="mt-1 text-xs text-muted-foreground" data-testid="mcp-editor-file">
            保存到 <span className="font-mono">{target.entry.file}</span>
          </p>
        ) : null}
        <div className="mt-2 flex items-center justify-between text-xs text-muted-foreground">
          <span>{preset ? `预设标识：${form.name}` : remote ? '远程工作区只能添加远程 MCP 服务。' : '本地工作区可添加远程和本地 MCP 服务。'}</span>
          <Button
            variant="ghost"
            size="sm"
            onClick={() => {
              setTarget({ kind: 'custom' });
              setForm(emptyMcpForm());
            }}
          >
            重置
          </Button>
        </div>
        <div className="mt-3 flex flex-col gap-3">{preset ? <PresetFields preset={preset} form={form} set={set} /> : <CustomFields form={form} set={set} remote={remote} />}</div>
        {conflict ? (
          <div className="mt-4 flex flex-col gap-2 rounded-md border border-amber-500/60 bg-amber-500/10 p-3 text-sm" role="alert" data-testid="mcp-editor-conflict">
            <p>{`${target.kind === 'entry' && target.entry.file ? `${target.entry.file} 中的 ` : ''}${conflict.message}请选择保留哪一方的内容：`}</p>
            <div className="flex flex-wrap gap-2">
              <Button size="sm" variant="outline" disabled={saving} onClick={() => loadFromFile(conflict)}>
                放弃我的更改，载入文件当前内容
              </Button>
              <Button size="sm" variant="outline" disabled={saving} onClick={() => void save(true)}>
                用我的更改覆盖文件
              </Button>
            </div>
          </div>
        ) : null}
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="ghost" disabled={saving} onClick={onClose}>
            取消
          </Button>
          {entryName ? (
            <Button variant="destructive" disabled={saving || actions.busy !== null} onClick={() => void actions.remove(entryName, onClose)}>
              卸载
            </Button>
          ) : null}
          <Button disabled={saving} onClick={() => void save()}>
            {saving ? '保存中...' : preset ? '保存预设' : '保存 MCP'}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

function PresetFields({ preset, form, set }: { preset: McpPreset; form: McpForm; set: (patch: Partial<McpForm>) => void }) {
  if (preset.templateFields.length === 0) return <p className="text-sm text-muted-foreground">此预设可立即连接。保存后会添加到 workspace。</p>;
  const setValue = (key: string, value: string) => set({ values: { ...form.values, [key]: value } });
  return (
    <>
      {preset.templateFields.map((f) => (
        <label key={f.key} className="flex flex-col gap-1 text-sm">
          <span>
            {f.label}
            {f.required ? ' *' : ''}
          </span>
          <div className="flex gap-2">
            <input
              className={field}
              type={f.input === 'secret' ? 'password' : 'text'}
              autoComplete="off"
              placeholder={f.placeholder}
              value={form.values[f.key] ?? ''}
              onChange={(e) => setValue(f.key, e.target.value)}
            />
            {f.input === 'path' ? (
              <Button
                type="button"
                variant="outline"
                onClick={async () => {
                  const picked = await pickDirectory({ title: `选择 ${f.label}`, defaultPath: form.values[f.key] || undefined });
                  if (picked) setValue(f.key, picked);
                }}
              >
                选择 {f.label}
              </Button>
            ) : null}
          </div>
          {f.description ? <span className="text-xs text-muted-foreground">{f.description}</span> : null}
        </label>
      ))}
    </>
  );
}

function CustomFields({ form, set, remote }: { form: McpForm; set: (patch: Partial<McpForm>) => void; remote: boolean }) {
  return (
    <>
      <label className="flex flex-col gap-1 text-sm">
        服务名称
        <input className={field} value={form.name} placeholder="context7" onChange={(e) => set({ name: e.target.value })} />
      </label>
      <div className="flex flex-col gap-1 text-sm">
        连接类型
        <div className="flex gap-2" role="radiogroup" aria-label="连接类型">
          <Button type="button" variant={form.mode === 'remote' ? 'default' : 'outline'} size="sm" onClick={() => set({ mode: 'remote' })}>
            远程
          </Button>
          <Button type="button" variant={form.mode === 'local' ? 'default' : 'outline'} size="sm" disabled={remote} onClick={() => set({ mode: 'local', oauthMode: 'disabled' })}>
            本地
          </Button>
        </div>
      </div>
      {form.mode === 'remote' ? (
        <label className="flex flex-col gap-1 text-sm">
          远程 URL
          <input className={field} value={form.url} placeholder="https://mcp.example.com/mcp" onChange={(e) => set({ url: e.target.value })} />
        </label>
      ) : (
        <label className="flex flex-col gap-1 text-sm">
          命令
          <input className={field} value={form.command} placeholder="npx -y chrome-devtools-mcp@latest" onChange={(e) => set({ command: e.target.value })} />
        </label>
      )}
      <label className="flex flex-col gap-1 text-sm">
        超时（毫秒）
        <input className={field} inputMode="numeric" value={form.timeout} placeholder="15000" onChange={(e) => set({ timeout: e.target.value })} />
      </label>
      {form.mode === 'remote' ? <RemoteRows form={form} set={set} /> : (
        <McpKeyValueRows
          list="environment"
          label="环境变量"
          hint="环境变量会写入 MCP 配置，并在启动本地服务时传入。"
          keyPlaceholder="GITHUB_PERSONAL_ACCESS_TOKEN"
          valuePlaceholder="token"
          emptyText="尚未配置环境变量。"
          rows={form.environment}
          onChange={(environment) => set({ environment })}
        />
      )}
    </>
  );
}

function RemoteRows({ form, set }: { form: McpForm; set: (patch: Partial<McpForm>) => void }) {
  const modes = [
    ['auto', '自动'],
    ['disabled', '禁用'],
    ['configured', '配置'],
  ] as const;
  return (
    <>
      <div className="flex flex-col gap-1 text-sm">
        OAuth 模式
        <div className="flex gap-2">
          {modes.map(([mode, label]) => (
            <Button key={mode} type="button" size="sm" variant={form.oauthMode === mode ? 'default' : 'outline'} onClick={() => set({ oauthMode: mode })}>
              {label}
            </Button>
          ))}
        </div>
      </div>
      <McpKeyValueRows
        list="headers"
        label="请求头"
        hint="请求头会写入 MCP 配置，并在连接时应用。"
        keyPlaceholder="Authorization"
        valuePlaceholder="Bearer ..."
        emptyText="尚未配置请求头。"
        rows={form.headers}
        onChange={(headers) => set({ headers })}
      />
      {form.oauthMode === 'configured' ? (
        <McpKeyValueRows
          list="oauth"
          label="OAuth 配置"
          hint="仅支持 clientId、clientSecret 和 scope。"
          keyPlaceholder="clientId"
          valuePlaceholder="value"
          emptyText="尚未添加 OAuth 配置行。"
          rows={form.oauth}
          onChange={(oauth) => set({ oauth })}
        />
      ) : null}
    </>
  );
}
