import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { appActions } from './app-actions';
import { appStore } from './app-store';
import { pendingSubmitTimeouts, SUBMIT_TIMEOUT_MS } from './submit-timeouts';
import { resetAppStoreForTests } from './test-helpers';

const turns = (id = 's') => appStore.state.sessionErrorTurnsById[id] ?? [];

describe('submit timeouts', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetAppStoreForTests();
  });
  afterEach(() => {
    resetAppStoreForTests();
    vi.useRealTimers();
  });

  it('turns a report without progress into one request-timeout turn after 12 s', () => {
    appActions.reportSessionSubmitTimeout('s', 'Request timed out.', null);
    vi.advanceTimersByTime(SUBMIT_TIMEOUT_MS - 1);
    expect(turns()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(turns()).toMatchObject([{ text: 'Request timed out.', kind: 'request-timeout', afterMessageID: null }]);
    expect(pendingSubmitTimeouts.get('s')?.timer).toBeNull();
  });

  it('a second report replaces the first: one turn, 12 s after the second', () => {
    appActions.reportSessionSubmitTimeout('s', 'late', null);
    vi.advanceTimersByTime(6000);
    appActions.reportSessionSubmitTimeout('s', 'late', null);
    vi.advanceTimersByTime(6000);
    expect(turns()).toHaveLength(0);
    vi.advanceTimersByTime(6000);
    expect(turns()).toHaveLength(1);
  });

  it('progress on the anchor message keeps the turn, progress elsewhere removes it', () => {
    appActions.reportSessionSubmitTimeout('s', 'late', 'm1');
    vi.advanceTimersByTime(SUBMIT_TIMEOUT_MS);
    appActions.confirmSessionSubmitProgress('s', ' m1 ');
    expect(turns()).toHaveLength(1);
    appActions.confirmSessionSubmitProgress('s', 'm2');
    expect(turns()).toHaveLength(0);
    expect(pendingSubmitTimeouts.has('s')).toBe(false);
  });

  it('progress before the deadline cancels the timer', () => {
    appActions.reportSessionSubmitTimeout('s', 'late');
    appActions.confirmSessionSubmitProgress('s');
    vi.advanceTimersByTime(SUBMIT_TIMEOUT_MS * 2);
    expect(turns()).toHaveLength(0);
  });

  it('clearing keeps an older turn of the same text', () => {
    appActions.appendSessionErrorTurn('s', 'late', { kind: 'request-timeout', time: Date.now() - 1 });
    appActions.reportSessionSubmitTimeout('s', 'late');
    vi.advanceTimersByTime(SUBMIT_TIMEOUT_MS);
    appActions.appendSessionErrorTurn('s', 'other');
    appActions.clearPendingSessionSubmitTimeout('s', { removeRenderedTurn: true });
    expect(turns().map((turn) => turn.text)).toEqual(['late', 'other']);
  });

  it('a workspace selection cancels every timer', () => {
    appActions.reportSessionSubmitTimeout('a', 'late');
    appActions.reportSessionSubmitTimeout('b', 'late');
    appActions.setSelectedWorkspaceId('w');
    vi.advanceTimersByTime(SUBMIT_TIMEOUT_MS);
    expect(appStore.state.sessionErrorTurnsById).toEqual({});
    expect(pendingSubmitTimeouts.size).toBe(0);
  });
});
