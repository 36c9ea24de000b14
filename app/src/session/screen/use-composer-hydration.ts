import { useEffect } from 'react';

import type { SessionMessage } from '@/clients/prompts/messages';
import { appActions } from '@/core/store';
import { controlsFromHistory } from './session-view';

/** Fills the session's unset agent and model from the newest messages that name them. */
export function useComposerHydration(sessionId: string | null, messages: readonly SessionMessage[]): void {
  useEffect(() => {
    if (!sessionId) return;
    const controls = controlsFromHistory(messages);
    if (controls) appActions.hydrateComposerSessionControls(sessionId, controls);
  }, [sessionId, messages]);
}
