import { useNavigate, useRouter } from '@tanstack/react-router';
import { useMemo, useRef } from 'react';
import { toast } from 'sonner';

import { revealPathInFileManager } from '@/clients/native/dialogs';
import type { WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { errorMessageText } from '@/lib/redact';
import { focusComposer } from '@/session/composer/composer-focus';
import { beginNewThread, isUnusedNewThread, leaveNewThreadPage } from '@/session/composer/new-threads';
import { routeSessionIdFromPath } from '@/workspace/route-session-id';
import { newThreadPageState } from '@/workspace/workbench/new-thread-page';
import { useWorkbench } from '@/workspace/workbench/workbench-context';
import { isDesktopRuntime } from '../bridge/runtime';
import { useAuthStore } from '../sign-in/auth-context';
import { appActions } from '../store/app-actions';
import { appStore } from '../store/app-store';
import type { ShellOperations } from './shell-operations';
import { openWorkerDialog } from './workers/worker-dialog-store';

export interface ShellDialogSetters {
  openPalette: () => void;
  renameWorkspace: (workspace: WorkspaceInfo) => void;
  renameSession: (session: OpencodeSession) => void;
  removeWorkspace: (workspace: WorkspaceInfo) => void;
  deleteSession: (session: OpencodeSession) => void;
}

export function useShellOperations(dialogs: ShellDialogSetters): ShellOperations {
  const workbench = useWorkbench();
  const auth = useAuthStore();
  const navigate = useNavigate();
  const router = useRouter();
  // Whether a start-up preference existed when the shell was first shown.
  const hadStartupPreference = useRef(appStore.state.startupPreference !== null);

  return useMemo<ShellOperations>(() => {
    // Every pick goes through the selection, even of the workspace selected
    // now: during a switch away from it, that pick is what brings it back.
    const selectFirst = (workspaceId: string) => workbench.selectWorkspace(workspaceId, { navigate: false });
    // The new-thread page shows at once, so what is typed next goes to the new
    // thread whatever the engine is doing; the one thread is made as soon as an
    // engine answers for the workspace, and the page moves there if it still
    // shows the new-thread page.
    const openNewThread = async (workspaceId: string | null, select: boolean) => {
      const serve = workbench.whenEngineAnswers;
      if (!workspaceId || !serve) {
        if (!workspaceId || !select || (await selectFirst(workspaceId))) await workbench.createWorkspaceSession(workspaceId ? { workspaceId } : {});
        return;
      }
      // The page shows that workspace's new thread, with nothing sent yet: a press again only hands the keys to its composer.
      const path = router.state.location.pathname;
      const shown = routeSessionIdFromPath(path);
      if ((path === '/session' || shown) && isUnusedNewThread(workspaceId, shown)) {
        focusComposer();
        return;
      }
      const made = beginNewThread(workspaceId, {
        serve,
        create: (connection, creationKey) => workbench.createWorkspaceSession({ connection, creationKey, navigate: false }),
        navigate: (sessionId) => void navigate({ to: '/session/$sessionId', params: { sessionId } }),
      });
      await navigate({ to: '/session', state: newThreadPageState as never });
      // What is typed next is the new thread's first prompt, never another press of the button.
      focusComposer();
      const selecting = select ? selectFirst(workspaceId) : null;
      const unsent = await made;
      if (unsent) toast.error(`无法新建会话：${unsent.note}`);
      await selecting;
    };
    return {
      async openSession(workspaceId, sessionId) {
        workbench.noteSessionWorkspace?.(sessionId, workspaceId);
        leaveNewThreadPage();
        // The session shows at once; the session screen holds its composer
        // (and uses nothing of the connected workspace) until its workspace is
        // the connected one. Should the switch fail, the screen goes back to
        // where it was.
        const from = router.state.location.pathname;
        // The switch is asked for first, so the page never shows the session
        // while nothing is heading for its workspace.
        const selecting = selectFirst(workspaceId);
        await navigate({ to: '/session/$sessionId', params: { sessionId } });
        if (await selecting) return;
        if (appStore.state.selectedWorkspaceId !== workspaceId && routeSessionIdFromPath(router.state.location.pathname) === sessionId) {
          await navigate({ to: from, replace: true });
        }
      },
      newSessionIn: (workspaceId) => openNewThread(workspaceId, true),
      async newSession() {
        // During a switch the new thread belongs to the workspace the user is
        // going to, not to the one still connected on its way out.
        const target = workbench.switchTarget();
        await openNewThread(target ?? workbench.workspaceConfig?.workspace.id ?? appStore.state.selectedWorkspaceId, Boolean(target));
      },
      async addLocalWorkspace() {
        if (!workbench.isDesktop || !isDesktopRuntime()) {
          // The web preview has no folder picker nor engine to run a folder in.
          toast.warning('添加文件夹作为工作区需要桌面应用。');
          return;
        }
        const created = await workbench.createLocalWorkspace();
        if (created) appActions.setStartupPreference(hadStartupPreference.current ? 'local' : null);
      },
      async revealWorkspace(workspace) {
        if (workspace.workspaceType === 'remote') return;
        const path = workspace.path?.trim() ?? '';
        if (!path) {
          toast.warning('工作区路径不可用。');
          return;
        }
        if (!workbench.isDesktop || !isDesktopRuntime()) {
          toast.warning('显示工作区需要桌面应用。');
          return;
        }
        try {
          await revealPathInFileManager(path);
        } catch (error) {
          toast.error(errorMessageText(error));
        }
      },
      renameWorkspace: dialogs.renameWorkspace,
      renameSession: dialogs.renameSession,
      removeWorkspace: dialogs.removeWorkspace,
      deleteSession: dialogs.deleteSession,
      recoverWorkspace: (id) => void workbench.recoverWorkspace(id),
      trustWorkspace: (id) => void workbench.trustWorkspace(id),
      stopSandbox: (id) => void workbench.stopSandboxWorkspace(id),
      testWorkspaceConnection: (id) => void workbench.testWorkspaceConnection(id),
      shareWorkspace: (id) => appActions.openWorkspaceShareDialog(id),
      editConnection: (workspace) => openWorkerDialog('remote', workspace),
      openSettings: (section = 'general') => void navigate({ to: '/settings/$section', params: { section } }),
      setTheme: (mode) => appActions.setThemeMode(mode),
      logout: () => void auth.logout(),
      openPalette: dialogs.openPalette,
    };
  }, [workbench, auth, navigate, router, dialogs]);
}
