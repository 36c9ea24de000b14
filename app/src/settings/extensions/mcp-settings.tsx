// The MCP servers of the selected workspace: workspace, global and market
// tabs, connect and disconnect, clear authentication, remove, and the editor.
import { useQuery } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { RefreshCw } from 'lucide-react';
import { useCallback, useDeferredValue, useMemo, useState } from 'react';

import { adminWorkspaceSyncMcpQuery } from '@/clients/admin/market';
import type { McpServerEntry } from '@/clients/prompts/mcp';
import { mcpStatusQuery, serverMcpQuery } from '@/clients/queries/options';
import { appStore } from '@/core/store';
import { Button } from '@/ui/button';
import { Tooltip } from '@/ui/tooltip';
import { SettingsBusyOverlay, SettingsCardGrid, SettingsEmptyState, SettingsSearchInput, settingsListTabs, type SettingsListTab } from '../frame/settings-cards';
import { SettingsTabs } from '../frame/settings-layout';
import { settingsErrorText, toastSettingsError } from '../frame/use-settings-action';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import { useSettingsWorkspace } from '../frame/use-settings-workspace';
import { McpEntryCard, McpPresetCard } from './mcp-cards';
import { McpEditor, type EditorTarget } from './mcp-editor';
import { byName, filterEntries, filterPresets, presetPlace, statusMap } from './mcp-list';
import { mcpPresetSlug, presetNeedsEditor, quickAddPayload, toMcpPreset, type McpPreset } from './mcp-presets';
import { useMcpActions } from './use-mcp-actions';


export function McpSettings() {
  const { workbench, connection, serverInfo, remote, adminUrl, token, signedIn } = useSettingsWorkspace();
  const entries = useQuery(serverMcpQuery(connection, serverInfo));
  const status = useQuery(mcpStatusQuery(connection));
  const market = useQuery(adminWorkspaceSyncMcpQuery(adminUrl, token));
  // While the engine reloads (or is about to, for a saved change) it cannot
  // answer the status; the reload asks again once the engine is back.
  const reloadPending = useStore(appStore, (s) => s.reload.pending);
  const reloading = workbench.reloadBusy || (reloadPending && workbench.reloadExecutionPolicy.canAutoReload);
  useSettingsErrorToast(entries.error && !reloading ? settingsErrorText(entries.error) : null, '加载 MCP 失败');
  useSettingsErrorToast(status.error && !reloading ? settingsErrorText(status.error) : null, '加载 MCP 状态失败');
  useSettingsErrorToast(market.error ? settingsErrorText(market.error) : null, '加载 MCP 市场失败');
  const actions = useMcpActions();
  const [tab, setTab] = useState<SettingsListTab>('workspace');
  const [search, setSearch] = useState('');
  const deferred = useDeferredValue(search);
  const [editor, setEditor] = useState<EditorTarget | null>(null);

  const workspace = useMemo(() => [...(entries.data?.workspace ?? [])].sort(byName), [entries.data]);
  const global = useMemo(() => [...(entries.data?.global ?? [])].sort(byName), [entries.data]);
  const presets = useMemo(() => (market.data ?? []).map(toMcpPreset).filter((p): p is McpPreset => p !== null), [market.data]);
  const statuses = useMemo(() => statusMap(status.data), [status.data]);
  const workspaceNames = useMemo(() => new Set(workspace.map((e) => e.name)), [workspace]);
  const globalNames = useMemo(() => new Set(global.map((e) => e.name)), [global]);
  const shown = {
    workspace: useMemo(() => filterEntries(workspace, deferred), [workspace, deferred]),
    global: useMemo(() => filterEntries(global, deferred), [global, deferred]),
    market: useMemo(() => filterPresets(presets, deferred), [presets, deferred]),
  };
  const fetching = entries.isFetching || status.isFetching || market.isFetching;

  const openEntry = useCallback((entry: McpServerEntry) => setEditor({ kind: 'entry', entry }), []);
  const openPreset = useCallback(
    (preset: McpPreset) => {
      const key = mcpPresetSlug(preset);
      const entry = workspace.find((e) => e.name === key) ?? global.find((e) => e.name === key);
      setEditor(entry ? { kind: 'entry', entry } : { kind: 'preset', preset });
    },
    [workspace, global],
  );
  const addPreset = useCallback(
    (preset: McpPreset) => {
      if (presetNeedsEditor(preset)) return setEditor({ kind: 'preset', preset });
      try {
        const payload = quickAddPayload(preset);
        // Added is what happened now; whether it connects is told once the engine says so.
        void actions.save(payload, `preset:${payload.name}`, 'added', `已添加 ${preset.name}。`, preset.name);
      } catch (error) {
        toastSettingsError(error);
      }
    },
    [actions],
  );
  const removeEntry = useCallback(
    (name: string) => void actions.remove(name, () => setEditor((open) => (open?.kind === 'entry' && open.entry.name === name ? null : open))),
    [actions],
  );

  const refreshAll = () => void Promise.all([entries.refetch(), status.refetch(), signedIn ? market.refetch() : null]);
  const cardProps = { busy: actions.busy, onOpen: openEntry, onConnect: actions.connect, onDisconnect: actions.disconnect, onLogout: actions.logout, onRemove: removeEntry };
  const loading = entries.isLoading;

  return (
    <div className="mt-6 flex flex-col gap-4" data-testid="mcp-settings">
      <div className="flex flex-wrap items-center gap-2">
        <div className="min-w-64 flex-1">
          <SettingsSearchInput value={search} onChange={setSearch} placeholder="检索 MCP 名称、描述、分类或标识" />
        </div>
        <Tooltip label={fetching ? '正在刷新工作区、全局与市场 MCP' : '刷新工作区、全局与市场 MCP'}>
          <Button variant="outline" disabled={fetching} onClick={refreshAll}>
            <RefreshCw className="size-4" />
            {fetching ? '正在刷新 MCP 数据' : '刷新 MCP 数据'}
          </Button>
        </Tooltip>
        <Button onClick={() => setEditor({ kind: 'custom' })}>添加工作区 MCP</Button>
      </div>
      {entries.data?.serverAway ? (
        <p className="rounded-md border border-border bg-muted/40 px-3 py-2 text-sm text-muted-foreground" role="status" data-testid="mcp-server-away">
          Tarnwell 服务未运行：MCP 列表读自工作区的配置文件，保存和移除直接写入该文件；工具规则是否禁用某个服务暂时无法显示。
        </p>
      ) : null}
      <SettingsTabs
        active={tab}
        onChange={setTab}
        tabs={settingsListTabs({ workspace: shown.workspace.length, global: shown.global.length, market: shown.market.length })}
      />
      {tab === 'market' ? (
        !signedIn ? (
          <SettingsEmptyState title="登录后可浏览 MCP 市场" description="登录后可加载当前工作区可用的 Admin 预置 MCP。" />
        ) : shown.market.length === 0 ? (
          market.isLoading ? <SettingsEmptyState title="正在加载 MCP 市场..." /> : <SettingsEmptyState title="没有匹配的市场 MCP" description="可以尝试更换关键词或刷新市场数据。" />
        ) : (
          <SettingsCardGrid testId="mcp-market-grid" filter={deferred} count={shown.market.length}>
            {shown.market.map((preset) => (
              <McpPresetCard
                key={preset.id || preset.name}
                preset={preset}
                place={presetPlace(preset, workspaceNames, globalNames)}
                busy={actions.busy}
                onOpen={openPreset}
                onAdd={addPreset}
                onRemove={removeEntry}
              />
            ))}
          </SettingsCardGrid>
        )
      ) : shown[tab].length === 0 ? (
        loading ? (
          <SettingsEmptyState title="正在加载 MCP..." />
        ) : (
          <SettingsEmptyState title="还没有匹配的 MCP" description={tab === 'workspace' ? '当前工作区还没有匹配的 MCP。' : '当前还没有匹配的全局 MCP。'} />
        )
      ) : (
        <SettingsCardGrid testId="mcp-entries-grid" filter={deferred} count={shown[tab].length}>
          {shown[tab].map((entry) => (
            <McpEntryCard
              key={`${tab}:${entry.name}`}
              entry={entry}
              scope={tab}
              status={statuses[entry.name]}
              shadowed={tab === 'global' && workspaceNames.has(entry.name)}
              {...cardProps}
            />
          ))}
        </SettingsCardGrid>
      )}
      {editor ? <McpEditor target={editor} known={workspaceNames} remote={remote} actions={actions} onClose={() => setEditor(null)} /> : null}
      <SettingsBusyOverlay label={actions.busy ? '正在更新 MCP...' : null} />
    </div>
  );
}
