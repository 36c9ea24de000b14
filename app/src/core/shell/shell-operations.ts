import type { WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import type { ThemeMode } from '../bridge/preferences';

/** What the sidebar and palette can ask of the shell. */
export interface ShellOperations {
  openSession(workspaceId: string, sessionId: string): Promise<void>;
  newSessionIn(workspaceId: string): Promise<void>;
  newSession(): Promise<void>;
  addLocalWorkspace(): Promise<void>;
  revealWorkspace(workspace: WorkspaceInfo): Promise<void>;
  renameWorkspace(workspace: WorkspaceInfo): void;
  renameSession(session: OpencodeSession): void;
  removeWorkspace(workspace: WorkspaceInfo): void;
  deleteSession(session: OpencodeSession): void;
  recoverWorkspace(workspaceId: string): void;
  /** "信任并启动": the user trusts what an imported workspace runs. */
  trustWorkspace(workspaceId: string): void;
  stopSandbox(workspaceId: string): void;
  testWorkspaceConnection(workspaceId: string): void;
  shareWorkspace(workspaceId: string): void;
  editConnection(workspace: WorkspaceInfo): void;
  openSettings(section?: 'general' | 'extensions' | 'automations'): void;
  setTheme(mode: ThemeMode): void;
  logout(): void;
  openPalette(): void;
}
