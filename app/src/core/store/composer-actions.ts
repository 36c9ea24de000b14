import { emptyComposerControls, type AppState, type ComposerControls, type ComposerState } from './app-store';
import { fillComposerControls, mergeComposerControls } from './composer-controls';
import { withEntry } from './record-utils';
import { trimmedId, updateAppState } from './update';

function patchComposer(state: AppState, patch: Partial<ComposerState>): AppState {
  const composer = state.composer;
  const changed = (Object.keys(patch) as (keyof ComposerState)[]).some((key) => composer[key] !== patch[key]);
  return changed ? { ...state, composer: { ...composer, ...patch } } : state;
}

function setControl(sessionId: string | null | undefined, patch: Partial<ComposerControls>): void {
  updateAppState((s) => {
    const composer = s.composer;
    if (!sessionId) return patchComposer(s, { draftControls: mergeComposerControls(composer.draftControls, patch) });
    const current = composer.sessionControls[sessionId] ?? emptyComposerControls;
    const next = mergeComposerControls(current, patch);
    if (next === current && sessionId in composer.sessionControls) return s;
    return patchComposer(s, { sessionControls: withEntry(composer.sessionControls, sessionId, next) });
  });
}

export const composerActions = {
  setComposerMode(mode: 'prompt' | 'shell'): void {
    updateAppState((s) => patchComposer(s, { mode }));
  },
  setComposerText(text: string): void {
    updateAppState((s) => patchComposer(s, { text }));
  },
  appendComposerText(text: string): void {
    updateAppState((s) => {
      const old = s.composer.text;
      const added = text.trim();
      return patchComposer(s, { text: (old ? `${old}\n${added}` : added).trim() });
    });
  },
  clearComposer(): void {
    updateAppState((s) => patchComposer(s, { text: '', activeRunSessionId: null }));
  },
  setActiveRunSessionId(sessionId: string | null): void {
    updateAppState((s) => patchComposer(s, { activeRunSessionId: sessionId }));
  },
  setComposerAgent(sessionId: string | null | undefined, agent: string | null | undefined): void {
    setControl(sessionId, { agent: agent ?? null });
  },
  setComposerModelRef(sessionId: string | null | undefined, modelRef: string | null | undefined): void {
    setControl(sessionId, { modelRef: modelRef ?? null });
  },
  setComposerVariant(sessionId: string | null | undefined, variant: string | null | undefined): void {
    setControl(sessionId, { variant: variant ?? null });
  },
  rememberComposerControls(sessionId: string, patch: Partial<ComposerControls>): void {
    const id = trimmedId(sessionId);
    if (!id) return;
    setControl(id, patch);
  },
  hydrateComposerSessionControls(sessionId: string, controls: Partial<ComposerControls>): void {
    const id = trimmedId(sessionId);
    if (!id) return;
    updateAppState((s) => {
      const current = s.composer.sessionControls[id] ?? emptyComposerControls;
      const next = fillComposerControls(current, controls);
      if (next === current) return s;
      return patchComposer(s, { sessionControls: withEntry(s.composer.sessionControls, id, next) });
    });
  },
};
