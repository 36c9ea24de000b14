import { describe, expect, it } from 'vitest';
import { appStore } from '../../core/store/app-store';
import { createAppStreamSinks, streamPriorityRecords } from './app-stream-sinks';
import { recordStreamArrival } from './stream-priority';

describe('createAppStreamSinks', () => {
  it('drives the run of a session through the app store', () => {
    const sinks = createAppStreamSinks();
    sinks.setActiveRunSessionId('s1');
    sinks.setSessionStatus('s1', 'running');
    expect(sinks.activeRunSessionId()).toBe('s1');
    expect(appStore.state.sessionStatusById.s1).toBe('running');
    sinks.setActiveRunSessionId(null);
    sinks.clearSessionStatus('s1');
    expect(sinks.activeRunSessionId()).toBeNull();
    expect(appStore.state.sessionStatusById.s1).toBeUndefined();
  });

  it('clears a deleted session from the page-wide priority records', () => {
    streamPriorityRecords.set(recordStreamArrival(recordStreamArrival([], { sessionID: 'a', messageID: 'm', partID: 'p' }, 1), { sessionID: 'b', messageID: 'm', partID: 'p' }, 2));
    createAppStreamSinks().clearStreamRecords('a');
    expect(streamPriorityRecords.get().map((r) => r.sessionID)).toEqual(['b']);
  });
});
