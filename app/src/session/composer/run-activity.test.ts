import { describe, expect, it } from 'vitest';

import { initialComposerState } from '@/core/store/app-store';
import { sessionToStop } from './run-activity';

const state = (activeRunSessionId: string | null) => ({ composer: { ...initialComposerState, activeRunSessionId } });

describe('sessionToStop', () => {
  it('stops the shown session, else (the new-thread page) the active run', () => {
    expect(sessionToStop(state('run'), 'shown')).toBe('shown');
    expect(sessionToStop(state(null), 'shown')).toBe('shown');
    expect(sessionToStop(state('run'), null)).toBe('run');
    expect(sessionToStop(state(null), null)).toBeNull();
  });
});
