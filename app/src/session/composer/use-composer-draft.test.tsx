import { act, renderHook } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { writeSessionDraft } from '@/clients/drafts/drafts';
import { appActions, appStore } from '@/core/store';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { isComposerShowing, restoreComposerContent, useComposerDraft, type ComposerContent } from './use-composer-draft';

const empty = (text = ''): ComposerContent => ({ text, pastes: [], commandToken: null, mentionTokens: [] });

function mountDraft(initial: { workspaceId: string | null; sessionId: string | null; pageWorkspaceId?: string | null }) {
  const field = createRef<HTMLTextAreaElement>();
  return renderHook(
    ({ workspaceId, sessionId, pageWorkspaceId }) =>
      useComposerDraft(workspaceId, sessionId, [], () => {}, () => empty(appStore.state.composer.text), field, pageWorkspaceId ?? null),
    { initialProps: initial },
  );
}

describe('the composer draft when its workspace or session changes', () => {
  beforeEach(() => {
    localStorage.clear();
    resetAppStoreForTests();
  });
  afterEach(() => localStorage.clear());

  // A switch started before "新建会话" ends while the user types on the new-thread page:
  // the page's workspace becomes known, and nothing typed so far may go.
  it.each([
    ['from no workspace', null],
    ['from the workspace left', 'ws_old'],
  ])('keeps what was typed on the new-thread page when its workspace becomes known (%s)', (_name, before) => {
    const view = mountDraft({ workspaceId: before, sessionId: null });
    act(() => appActions.setComposerText('[scenario:plain] first prompt right after '));
    view.rerender({ workspaceId: 'ws_new', sessionId: null });
    expect(appStore.state.composer.text).toBe('[scenario:plain] first prompt right after ');
  });

  it.each([
    ['a session of the same workspace', { workspaceId: 'ws_a', sessionId: 'ses_2' }, 'draft of ses_2'],
    ['a session of another workspace', { workspaceId: 'ws_b', sessionId: 'ses_3' }, 'draft of ses_3'],
    ['a session without a draft', { workspaceId: 'ws_a', sessionId: 'ses_4' }, ''],
  ])('loads the draft of %s, whatever the composer held', (_name, next, expected) => {
    writeSessionDraft('ws_a', 'ses_2', { text: 'draft of ses_2', mode: 'prompt', collapsedPastes: [] });
    writeSessionDraft('ws_b', 'ses_3', { text: 'draft of ses_3', mode: 'prompt', collapsedPastes: [] });
    const view = mountDraft({ workspaceId: 'ws_a', sessionId: 'ses_1' });
    act(() => appActions.setComposerText('typed in ses_1'));
    view.rerender(next);
    expect(appStore.state.composer.text).toBe(expected);
  });

  it('opens the new-thread page empty when coming from a session', () => {
    const view = mountDraft({ workspaceId: 'ws_a', sessionId: 'ses_1' });
    act(() => appActions.setComposerText('typed in ses_1'));
    view.rerender({ workspaceId: 'ws_b', sessionId: null });
    expect(appStore.state.composer.text).toBe('');
  });
});

// A thread made late for a workspace the user has left (its engine answered
// after the switch) moves the page only when the page is that workspace's.
describe('which page a composer shows', () => {
  beforeEach(() => {
    localStorage.clear();
    resetAppStoreForTests();
  });
  afterEach(() => localStorage.clear());

  type Shown = { workspaceId: string | null; sessionId: string | null; pageWorkspaceId?: string | null };
  it.each<[string, Shown, [string, string | null], boolean]>([
    ["the new-thread page of the workspace asked about", { workspaceId: 'ws_beta', sessionId: null }, ['ws_beta', null], true],
    ["another workspace's new-thread page", { workspaceId: 'ws_beta', sessionId: null }, ['ws_gamma', null], false],
    ['the new-thread page opened for the workspace being switched to', { workspaceId: 'ws_beta', sessionId: null, pageWorkspaceId: 'ws_gamma' }, ['ws_gamma', null], true],
    ['the new-thread page opened for another workspace than the connected one', { workspaceId: 'ws_gamma', sessionId: null, pageWorkspaceId: 'ws_beta' }, ['ws_gamma', null], false],
    ['a session of the workspace', { workspaceId: 'ws_beta', sessionId: 'ses_1' }, ['ws_beta', 'ses_1'], true],
    ['the same session id under another workspace', { workspaceId: 'ws_beta', sessionId: 'ses_1' }, ['ws_gamma', 'ses_1'], false],
  ])('%s', (_, shown, [workspaceId, sessionId], want) => {
    const view = mountDraft(shown);
    expect(isComposerShowing(workspaceId, sessionId)).toBe(want);
    // a prompt given back goes only into a composer of its own page
    expect(restoreComposerContent(workspaceId, sessionId, empty('given back'))).toBe(want || sessionId !== null);
    expect(appStore.state.composer.text).toBe(want ? 'given back' : '');
    view.unmount();
  });
});
