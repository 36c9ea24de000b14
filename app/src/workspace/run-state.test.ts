import { describe, expect, it } from 'vitest';
import { isAnyRunActive, isSessionRunActive, runningSessionId, runningSessionIds } from './run-state';

const state = (statuses: Record<string, string>, activeRunSessionId: string | null = null) => ({
  sessionStatusById: statuses,
  composer: { activeRunSessionId },
});

describe('run state', () => {
  it.each<[string, ReturnType<typeof state>, boolean]>([
    ['nothing running', state({}), false],
    ['the composer started a run', state({}, 's1'), true],
    ['another session is running (started elsewhere)', state({ s2: 'running' }), true],
    ['a session retrying', state({ s2: 'retry' }), true],
    ['only an errored session', state({ s2: 'error' }), false],
    ['idle entries do not count', state({ s2: ' idle ' }), false],
  ])('isAnyRunActive: %s', (_name, input, want) => {
    expect(isAnyRunActive(input)).toBe(want);
  });

  it.each<[string | null, boolean]>([
    ['s1', true],
    ['s2', true],
    ['s3', false],
    [null, false],
  ])('isSessionRunActive(%s)', (session, want) => {
    expect(isSessionRunActive(state({ s2: 'running', s3: 'error' }, 's1'), session)).toBe(want);
  });

  it.each<[string, ReturnType<typeof state>, string | null]>([
    ['the composer\'s run comes first', state({ s2: 'running' }, 's1'), 's1'],
    ['else the first running session', state({ s2: 'error', s3: 'busy' }), 's3'],
    ['none when nothing runs', state({ s2: 'error' }), null],
  ])('runningSessionId: %s', (_name, input, want) => {
    expect(runningSessionId(input)).toBe(want);
  });

  it.each<[string, ReturnType<typeof state>, string[]]>([
    ['the composer\'s run, then each running session, once each', state({ s2: 'busy', s1: 'running', s3: 'error', s4: 'retry' }, 's1'), ['s1', 's2', 's4']],
    ['a run the store has no status for yet', state({}, 's9'), ['s9']],
    ['nothing runs', state({ s2: 'idle', s3: 'error' }), []],
  ])('runningSessionIds: %s', (_name, input, want) => {
    expect(runningSessionIds(input)).toEqual(want);
  });
});
