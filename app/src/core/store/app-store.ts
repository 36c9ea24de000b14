// The page-wide preference and view store. Only appActions change it; every
// change replaces the state object and keeps the identity of untouched parts.
import { Store } from '@tanstack/react-store';

import type { SlashCommandCall } from '@/lib/slash-command';
import {
  readDensity,
  readEngineCustomBinPath,
  readEngineRuntime,
  readEngineSource,
  readFontZoom,
  readHideTitlebar,
  readOpencodeEnableExa,
  readStartupPreference,
  readThemeMode,
  windowStorage,
  type Density,
  type EngineRuntime,
  type EngineSource,
  type StartupPreference,
  type ThemeMode,
} from '../bridge/preferences';
import { applyDensity, applyThemeMode, watchSystemColorScheme } from '../bridge/theme';

export type ReloadReason = 'skills' | 'commands' | 'agents' | 'config' | 'mcp' | 'plugins';

export interface ReloadTrigger {
  type: 'skill' | 'command' | 'agent' | 'config' | 'mcp' | 'plugin';
  name?: string;
  action: 'added' | 'updated' | 'removed';
  path?: string;
}

export interface ReloadState {
  pending: boolean;
  reasons: ReloadReason[];
  trigger: ReloadTrigger | null;
  lastTriggeredAt: number | null;
  applyRequestedAt: number | null;
}

export interface ComposerControls {
  agent: string | null;
  modelRef: string | null;
  variant: string | null;
}

export interface ComposerState {
  mode: 'prompt' | 'shell';
  text: string;
  activeRunSessionId: string | null;
  draftControls: ComposerControls;
  sessionControls: Record<string, ComposerControls>;
}

export interface ErrorTurn {
  id: string;
  text: string;
  afterMessageID: string | null;
  time: number;
  kind?: string;
}

export interface SlashCommandInput extends SlashCommandCall {
  source?: string;
}

export interface SlashCommandRecord extends SlashCommandInput {
  sessionID: string;
  submittedAt: number;
}

export interface PromptAttachment {
  previewUrl?: string;
  [key: string]: unknown;
}

export interface SubmittedPrompt {
  text: string;
  attachments: PromptAttachment[];
}

export interface AppState {
  density: Density;
  fontZoom: number;
  hideTitlebar: boolean;
  startupPreference: StartupPreference | null;
  engineSource: EngineSource;
  engineCustomBinPath: string;
  engineRuntime: EngineRuntime;
  opencodeEnableExa: boolean;
  themeMode: ThemeMode;
  selectedWorkspaceId: string | null;
  sessionStatusById: Record<string, string>;
  /**
   * The run state of the selected workspace was read from its engine since it
   * was selected: a session without a status there has no run.
   */
  runStateSynced: boolean;
  /** When each busy session's run was first seen (milliseconds). */
  sessionRunStartedAtById: Record<string, number>;
  sessionErrorTurnsById: Record<string, ErrorTurn[]>;
  lastSubmittedPromptBySession: Record<string, SubmittedPrompt>;
  pendingSlashCommandBySession: Record<string, SlashCommandRecord>;
  slashCommandByMessageId: Record<string, SlashCommandRecord>;
  selectedMessageId: string | null;
  workspaceShareDialogWorkspaceId: string | null;
  reload: ReloadState;
  composer: ComposerState;
}

export const emptyComposerControls: ComposerControls = Object.freeze({ agent: null, modelRef: null, variant: null }) as ComposerControls;

export const initialReloadState: ReloadState = Object.freeze({
  pending: false,
  reasons: [],
  trigger: null,
  lastTriggeredAt: null,
  applyRequestedAt: null,
}) as ReloadState;

export const initialComposerState: ComposerState = {
  mode: 'prompt',
  text: '',
  activeRunSessionId: null,
  draftControls: emptyComposerControls,
  sessionControls: {},
};

export function createInitialAppState(storage = windowStorage()): AppState {
  return {
    density: readDensity(storage),
    fontZoom: readFontZoom(storage) ?? 1,
    hideTitlebar: readHideTitlebar(storage),
    startupPreference: readStartupPreference(storage),
    engineSource: readEngineSource(storage),
    engineCustomBinPath: readEngineCustomBinPath(storage),
    engineRuntime: readEngineRuntime(storage),
    opencodeEnableExa: readOpencodeEnableExa(storage),
    themeMode: readThemeMode(),
    selectedWorkspaceId: null,
    sessionStatusById: {},
    runStateSynced: false,
    sessionRunStartedAtById: {},
    sessionErrorTurnsById: {},
    lastSubmittedPromptBySession: {},
    pendingSlashCommandBySession: {},
    slashCommandByMessageId: {},
    selectedMessageId: null,
    workspaceShareDialogWorkspaceId: null,
    reload: initialReloadState,
    composer: initialComposerState,
  };
}

export const appStore = new Store<AppState>(createInitialAppState());

applyDensity(appStore.state.density);
// Follow the system scheme for the life of the page while the theme is "system".
watchSystemColorScheme(() => {
  if (appStore.state.themeMode === 'system') applyThemeMode('system');
});

export function composerControlsFor(composer: ComposerState, sessionId: string | null | undefined): ComposerControls {
  const id = sessionId?.trim();
  if (id) return composer.sessionControls[id] ?? emptyComposerControls;
  return composer.draftControls;
}
