import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';

import { pendingSends, usePendingSends, useSettlePendingSends, type PendingSend } from './pending-sends';

const sending = (text: string, patch: Partial<PendingSend> = {}): Omit<PendingSend, 'key'> => ({
  workspaceId: 'w1',
  sessionId: 's1',
  creation: null,
  text,
  attachments: [],
  state: 'sending',
  note: null,
  messageId: `msg_${text}`,
  content: null,
  ...patch,
});

beforeEach(() => pendingSends.reset());

describe('pending sends', () => {
  it("shows each thread's prompts until its messages list them; one not sent stays", () => {
    const shown = renderHook(() => usePendingSends('w1', 's1'));
    const newPage = renderHook(() => usePendingSends('w1', null));
    act(() => {
      pendingSends.add(sending('a', { state: 'accepted' }));
      pendingSends.add(sending('b'));
      pendingSends.add(sending('c', { state: 'unsent', note: 'refused' }));
      pendingSends.add(sending('d', { sessionId: null, creation: 'ct_1', messageId: null }));
      pendingSends.add(sending('e', { sessionId: null, workspaceId: 'w2' }));
    });
    expect(shown.result.current.map((item) => item.text)).toEqual(['a', 'b', 'c']);
    expect(newPage.result.current.map((item) => item.text)).toEqual(['d']);

    const settled = renderHook(({ messages }) => useSettlePendingSends('s1', messages), { initialProps: { messages: [{ info: { id: 'msg_a' } }, { info: { id: 'msg_c' } }] } });
    expect(shown.result.current.map((item) => item.text)).toEqual(['b', 'c']);
    settled.rerender({ messages: [{ info: { id: 'msg_a' } }, { info: { id: 'msg_b' } }, { info: { id: 'msg_c' } }] });
    expect(shown.result.current.map((item) => item.text)).toEqual(['c']);

    // the new thread is shown: its prompts show there
    act(() => pendingSends.moveToSession('ct_1', 's1'));
    expect(newPage.result.current).toEqual([]);
    expect(shown.result.current.map((item) => item.text)).toEqual(['c', 'd']);
  });
});
