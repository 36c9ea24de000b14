import { useQueryClient } from '@tanstack/react-query';
import { toast } from 'sonner';

import { adminWorkspaceSyncMcpQueryKey, serverMcpQueryKey } from '@/clients/queries/keys';
import { mcpStatusQuery, type McpEntries } from '@/clients/queries/options';
import {
  connectMcpServer,
  disconnectMcpServer,
  logoutMcpServer,
  McpEditConflict,
  normalizeMcpServerConfig,
  removeMcpServer,
  saveMcpServer,
  type McpServerEntry,
  type McpServerInput,
} from '@/clients/prompts/mcp';
import { appActions } from '@/core/store';
import { asOwnChange } from '@/workspace/reload/own-changes';
import { settingsErrorText, useSettingsAction } from '../frame/use-settings-action';
import { useSettingsWorkspace } from '../frame/use-settings-workspace';
import { connectNotice, statusOf } from './mcp-connect-notice';
import { showConnectNotice, useMcpConnectNotices } from './use-mcp-connect-notices';

type Action = 'added' | 'updated' | 'removed';

/** The workspace list with `saved` in place of the entry of its name (or added). */
export function withSavedEntry(
  list: McpEntries | undefined,
  saved: { name: string; stored: Record<string, unknown>; config: McpServerEntry['config'] | null },
): McpEntries | undefined {
  if (!list || !saved.config) return list;
  const config = saved.config;
  const known = list.workspace.some((entry) => entry.name === saved.name);
  const workspace = known
    ? list.workspace.map((entry) => (entry.name === saved.name ? { ...entry, config, stored: saved.stored } : entry))
    : [...list.workspace, { name: saved.name, config, stored: saved.stored, source: 'config.project' }];
  return { ...list, workspace };
}

/** The section's changes: one at a time, each followed by a refresh and a reload mark. */
export function useMcpActions() {
  const { workbench, connection, serverInfo, adminUrl, token } = useSettingsWorkspace();
  // Under automatic reload a saved file reloads the engine, which connects
  // the servers and answers their status anew once it is back.
  const reloadsOnSave = workbench.reloadExecutionPolicy.canAutoReload;
  const queryClient = useQueryClient();
  const runner = useSettingsAction();
  const notices = useMcpConnectNotices(connection, workbench.reloadBusy);

  // `engine` false leaves out what the engine answers (its status and, without
  // a Tarnwell server, the list itself): a reload for the change is coming,
  // and it asks for all of them again once the engine is back.
  const refresh = async (statusOnly = false, engine = true) => {
    const keys: unknown[][] = engine ? [['desktop', 'mcp-status']] : [];
    if (!statusOnly) {
      if (engine) keys.push(['desktop', 'config'], [...serverMcpQueryKey(connection, serverInfo)]);
      if (token) keys.push([...adminWorkspaceSyncMcpQueryKey(adminUrl, token)]);
    }
    await Promise.all(keys.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
  };
  const mark = (name: string, action: Action) => appActions.markReloadRequired('mcp', { type: 'mcp', name, action });

  const run = async (key: string, work: () => Promise<void>): Promise<boolean> =>
    Boolean(connection) && (await runner.run(key, work)) !== null;
  // A change that writes the configuration marks its own reload, naming the server.
  const write = (key: string, work: () => Promise<void>) => run(key, () => asOwnChange(work));

  return {
    busy: runner.busy,
    refresh,
    /**
     * Saves a server in the workspace configuration and connects it; a save
     * that changes nothing does nothing. With `connecting`, the label the
     * connection's outcome is told under once the engine reports it.
     */
    save: async (payload: McpServerInput, key: string, action: Action, success: string, connecting?: string, onConflict?: (conflict: McpEditConflict) => void) => {
      // An edit another program's change would overwrite is handed to the
      // editor, which asks the user; nothing was saved.
      let conflicted = false;
      const ok = await write(key, async () => {
        let saved;
        try {
          saved = await saveMcpServer(connection!, payload, serverInfo, { connectNow: !reloadsOnSave });
        } catch (error) {
          await refresh(false, !reloadsOnSave);
          if (error instanceof McpEditConflict && onConflict) {
            conflicted = true;
            onConflict(error);
            return;
          }
          throw error;
        }
        if (saved.unchanged) {
          toast.info(`MCP ${payload.name} 没有更改，无需保存。`);
          return;
        }
        // The list shows the entry as saved at once: while the engine
        // reloads, a list read from it still holds the entry from before,
        // and the editor opened on it would show the old values.
        if (saved.entry) {
          const entry = { name: payload.name, stored: saved.entry, config: normalizeMcpServerConfig(saved.entry) };
          queryClient.setQueryData(serverMcpQueryKey(connection, serverInfo), (list: McpEntries | undefined) => withSavedEntry(list, entry));
        }
        await refresh(false, !reloadsOnSave);
        toast.success(success);
        if (connecting && reloadsOnSave) notices.awaitReload(payload.name, connecting);
        mark(payload.name, action);
        if (saved.connectError) toast.error(`MCP ${payload.name} 已保存，重新加载后连接：${settingsErrorText(saved.connectError)}`);
        else if (connecting) notices.announce(connecting, saved.status);
      });
      return ok && !conflicted;
    },
    connect: (name: string) =>
      run(`connect:${name}`, async () => {
        await connectMcpServer(connection!, name);
        // "已连接" is said only when the engine reports it so.
        const answer = await queryClient.fetchQuery({ ...mcpStatusQuery(connection), staleTime: 0 });
        mark(name, 'updated');
        showConnectNotice(connectNotice(name, statusOf(answer, name)) ?? { kind: 'info', text: `已请求连接 ${name}，引擎没有报告它的连接状态。` });
      }),
    disconnect: (name: string) =>
      run(`disconnect:${name}`, async () => {
        await disconnectMcpServer(connection!, name);
        await refresh(true);
        // A disconnect changes no file and asks for no reload: a reload would
        // connect the server again. The notice says how long it lasts.
        toast.success(`已断开 ${name}。`, { description: `${name} 会在你重新连接或引擎下次重新加载时再次连接。` });
      }),
    logout: (name: string) =>
      run(`logout:${name}`, async () => {
        await logoutMcpServer(connection!, name, serverInfo);
        await refresh();
        mark(name, 'updated');
        toast.success(`已清除 ${name} 的认证。`);
      }),
    remove: (name: string, after?: () => void) =>
      write(`remove:${name}`, async () => {
        await removeMcpServer(connection!, name, serverInfo);
        if (!reloadsOnSave) await disconnectMcpServer(connection!, name).catch(() => undefined);
        await refresh(false, !reloadsOnSave);
        after?.();
        toast.success(`已移除 MCP ${name}。`);
        mark(name, 'removed');
      }),
  };
}

export type McpActions = ReturnType<typeof useMcpActions>;
