import { describe, expect, it } from 'vitest';

import { initialComposerState } from '@/core/store/app-store';
import { isRunActive, sessionToStop } from './run-activity';

const state = (activeRunSessionId: string | null, sessionStatusById: Record<string, string>) => ({
  composer: { ...initialComposerState, activeRunSessionId },
  sessionStatusById,
});

describe('run activity', () => {
  it.each([
    [null, {}, false],
    ['s1', {}, true],
    [null, { s2: 'busy' }, true],
    [null, { s2: 'running' }, true],
    [null, { s2: 'retry' }, true],
    [null, { s2: 'error' }, false],
  ])('active run %j with statuses %j -> %s', (active, statuses, want) => {
    expect(isRunActive(state(active, statuses))).toBe(want);
  });

  it('stops the active run, else the shown session', () => {
    expect(sessionToStop(state('run', {}), 'shown')).toBe('run');
    expect(sessionToStop(state(null, {}), 'shown')).toBe('shown');
    expect(sessionToStop(state(null, {}), null)).toBeNull();
  });
});
