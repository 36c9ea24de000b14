// Tells the outcome of connecting a server the user just added: at once from
// the engine's answer to the add, or, when the save reloads the engine, from
// the status the reloaded engine reports.
import { useQueryClient } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { useCallback, useEffect, useRef } from 'react';
import { toast } from 'sonner';

import { mcpStatusQuery } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appStore } from '@/core/store';
import { settingsErrorText } from '../frame/use-settings-action';
import { connectNotice, statusOf, type ConnectNotice } from './mcp-connect-notice';

export function showConnectNotice(notice: ConnectNotice) {
  toast[notice.kind](notice.text);
}

export function useMcpConnectNotices(connection: WorkspaceConnection | null, reloadBusy: boolean) {
  const queryClient = useQueryClient();
  // Servers whose connection the reload under way will tell: name → label.
  const waiting = useRef(new Map<string, string>());
  const reloadPending = useStore(appStore, (s) => s.reload.pending);

  /** Tells what the engine answered for the server, when it answered anything. */
  const announce = useCallback((label: string, status: unknown) => {
    const notice = connectNotice(label, status);
    if (notice) showConnectNotice(notice);
  }, []);

  /** The server connects with the engine the save reloads: its outcome is told once that engine answers. */
  const awaitReload = useCallback((name: string, label: string) => {
    waiting.current.set(name, label);
  }, []);

  // The reload has ended (the mark is cleared and the new engine is the one
  // connected to): what the new engine reports is asked now, never an answer
  // of the engine it replaced.
  useEffect(() => {
    if (reloadPending || reloadBusy || !connection || waiting.current.size === 0) return;
    const servers = [...waiting.current];
    waiting.current.clear();
    void queryClient.fetchQuery({ ...mcpStatusQuery(connection), staleTime: 0 }).then(
      (answer) => {
        for (const [name, label] of servers) {
          showConnectNotice(connectNotice(label, statusOf(answer, name)) ?? { kind: 'info', text: `${label} 已添加，引擎没有报告它的连接状态。` });
        }
      },
      (error: unknown) => {
        for (const [, label] of servers) toast.error(`${label} 已添加，无法读取它的连接状态：${settingsErrorText(error)}`);
      },
    );
  }, [reloadPending, reloadBusy, connection, queryClient]);

  return { announce, awaitReload };
}
