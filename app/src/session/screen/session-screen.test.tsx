import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { messagesPageQueryKey } from '@/clients/queries/keys';
import { appActions, appStore } from '@/core/store';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import type { ChatMessageListProps } from '@/messages/timeline/chat-message-list-props';
import type { PendingRequest } from '@/workspace/events/record-folds';
import {
  assistantMessage,
  connection,
  installScriptedFetch,
  manyMessages,
  renderScreen,
  testQueryClient,
  testWorkbench,
  userMessage,
} from './screen-test-harness';

const mocks = vi.hoisted(() => ({
  timeline: [] as ChatMessageListProps[],
  navigate: vi.fn(),
  toast: { success: vi.fn(), error: vi.fn(), warning: vi.fn() },
  regenerate: vi.fn(),
  retry: vi.fn(),
}));

vi.mock('@/messages/timeline/chat-message-list', () => ({
  ChatMessageList: (props: ChatMessageListProps) => {
    mocks.timeline.push(props);
    return <div data-testid="timeline">{props.messages.map((m) => m.info.id).join(',')}</div>;
  },
}));
vi.mock('@/session/composer/session-composer', () => ({
  SessionComposer: ({ sessionId, recentFiles, connection, switching, workspaceId }: { sessionId: string | null; recentFiles: string[]; connection?: { workspace: { id: string } } | null; switching?: boolean; workspaceId?: string | null }) => (
    <div
      data-testid="composer"
      data-session={sessionId ?? 'draft'}
      data-files={recentFiles.join('|')}
      data-connection={connection === undefined ? 'default' : (connection?.workspace.id ?? 'none')}
      data-switching={String(Boolean(switching))}
      data-workspace={workspaceId ?? ''}
    />
  ),
}));
vi.mock('@/messages/parts/session-empty-state', () => ({
  SessionEmptyState: ({ title, subtitle, hint }: { title: string; subtitle: string; hint: string }) => (
    <div data-testid="empty-state">
      {title}|{subtitle}|{hint}
    </div>
  ),
}));
vi.mock('@tanstack/react-router', async (original) => ({ ...(await original<object>()), useNavigate: () => mocks.navigate }));
vi.mock('sonner', () => ({ toast: mocks.toast }));
vi.mock('@/clients/prompts/submit', () => ({ regenerateAssistantReply: mocks.regenerate, retryUserMessage: mocks.retry }));

const lastTimeline = () => mocks.timeline.at(-1)!;
const request = (id: string, sessionID: string): PendingRequest => ({ id, sessionID, receivedAt: 1 });

const conversation = [
  userMessage('msg_a', 'build the docs'),
  assistantMessage('msg_b', 'the docs are built', { agent: 'build', providerID: 'openai', modelID: 'gpt-5' }),
  userMessage('msg_c', 'now the site'),
  assistantMessage('msg_d', 'the site is built'),
];

beforeEach(() => {
  resetAppStoreForTests();
  mocks.timeline.length = 0;
  vi.clearAllMocks();
  installScriptedFetch({ messages: (id) => (id === 's1' ? conversation : []) });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('SessionScreen without a session', () => {
  it.each([
    [null, '下午好，朋友'],
    ['林溪', '下午好，林溪'],
  ])('shows the greeting for %j with the draft composer and no search', (displayName, title) => {
    renderScreen({ sessionId: null, displayName });
    expect(screen.getByTestId('empty-state')).toHaveTextContent(`${title}|描述你的目标，我帮你完成|输入任务，或使用 / 查找命令、@ 引用文件与 Agents。`);
    expect(screen.getAllByTestId('composer')).toHaveLength(1);
    expect(screen.getByTestId('composer')).toHaveAttribute('data-session', 'draft');
    expect(screen.getByTestId('session-title')).toHaveTextContent('新会话');
    expect(screen.queryByRole('button', { name: '搜索' })).toBeNull();
    expect(screen.getByRole('button', { name: '展开或收起侧边栏' })).toBeInTheDocument();
    expect(screen.queryByTestId('timeline')).toBeNull();
  });
});

describe('SessionScreen with a session', () => {
  it('hands the timeline its messages, title, greeting and composer footer', async () => {
    renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: conversation }) });
    // The timeline's code is fetched when a session is first shown.
    expect(await screen.findByTestId('timeline')).toHaveTextContent('msg_a,msg_b,msg_c,msg_d');
    expect(screen.getByTestId('session-title')).toHaveTextContent('Fix the build');
    expect(screen.getByTestId('composer')).toHaveAttribute('data-session', 's1');
    const props = lastTimeline();
    expect(props).toMatchObject({ sessionId: 's1', showThinking: true, hasEarlierMessages: false, loadingEarlierMessages: false, interruptionBusy: false });
    expect(props.emptyState?.title).toBe('下午好，朋友');
  });

  it('shows only the messages before the revert point', () => {
    const workbench = testWorkbench({ sessions: [{ id: 's1', title: 'x', revert: { messageID: 'msg_c' } }] });
    renderScreen({ sessionId: 's1', workbench, queryClient: testQueryClient({ s1: conversation }) });
    expect(lastTimeline().messages.map((m) => m.info.id)).toEqual(['msg_a', 'msg_b']);
  });

  it.each([
    ['every shown message', undefined, 'src/c.ts|src/b.ts|src/a.ts'],
    ['the messages before the revert point', { messageID: 'msg_c' }, 'src/b.ts|src/a.ts'],
  ])('offers the composer the files of %s, newest first, and follows a message that adds one', async (_name, revert, files) => {
    const withPatch = (message: ReturnType<typeof userMessage>, paths: string[]) => ({
      ...message,
      parts: [...message.parts, { id: `${message.info.id}-patch`, type: 'patch', files: paths }],
    });
    const messages = [withPatch(conversation[0], ['src/a.ts']), withPatch(conversation[1], ['src/b.ts']), withPatch(conversation[2], ['src/c.ts']), conversation[3]];
    const workbench = testWorkbench({ sessions: [{ id: 's1', title: 'x', ...(revert ? { revert } : {}) }] });
    const { queryClient } = renderScreen({ sessionId: 's1', workbench, queryClient: testQueryClient({ s1: messages }) });
    await waitFor(() => expect(screen.getByTestId('composer')).toHaveAttribute('data-files', files));

    // A reply that streams without touching files leaves them; one that touches a file puts it first.
    const replied = [...messages, assistantMessage('msg_e', 'done')];
    act(() => void queryClient.setQueryData(messagesPageQueryKey(connection, 's1', 120), replied));
    await waitFor(() => expect(lastTimeline().messages.map((m) => m.info.id)).toContain(revert ? 'msg_b' : 'msg_e'));
    expect(screen.getByTestId('composer')).toHaveAttribute('data-files', files);
    act(() => void queryClient.setQueryData(messagesPageQueryKey(connection, 's1', 120), [...replied.slice(0, -1), withPatch(replied[4], ['src/e.ts'])]));
    const after = revert ? files : `src/e.ts|${files}`;
    await waitFor(() => expect(screen.getByTestId('composer')).toHaveAttribute('data-files', after));
  });

  it.each([
    ["the child session's request when the shown session has none", [request('p1', 'child')], 'p1'],
    ["the shown session's own request over its child's", [request('p1', 'child'), request('p2', 's1')], 'p2'],
  ])('makes %s the active permission', (_name, pendingPermissions, expected) => {
    const workbench = testWorkbench({ sessions: [{ id: 's1' }, { id: 'child', parentID: 's1' }], pendingPermissions });
    renderScreen({ sessionId: 's1', workbench, queryClient: testQueryClient({ s1: conversation }) });
    expect(lastTimeline().activePermission?.id).toBe(expected);
  });

  it('answers requests through the Workbench and opens sub-sessions by route', () => {
    const workbench = testWorkbench({ pendingPermissions: [request('perm', 's1')], pendingQuestions: [request('q1', 's1')] });
    renderScreen({ sessionId: 's1', workbench, queryClient: testQueryClient({ s1: conversation }) });
    const props = lastTimeline();
    props.onApprovePermissionOnce?.('perm');
    props.onApprovePermissionForSession?.('perm');
    props.onRejectPermission?.('perm');
    props.onReplyQuestion?.([['yes']]);
    props.onRejectQuestion?.();
    props.onOpenSessionById?.('child');
    expect(vi.mocked(workbench.respondPermission).mock.calls).toEqual([
      ['perm', 'once'],
      ['perm', 'always'],
      ['perm', 'reject'],
    ]);
    expect(workbench.respondQuestion).toHaveBeenCalledWith('q1', [['yes']]);
    expect(workbench.rejectPendingQuestion).toHaveBeenCalledWith('q1');
    expect(mocks.navigate).toHaveBeenCalledWith({ to: '/session/$sessionId', params: { sessionId: 'child' } });
  });

  it('fills the unset composer controls from the history', () => {
    appActions.setComposerVariant('s1', 'high');
    renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: conversation }) });
    expect(appStore.state.composer.sessionControls.s1).toEqual({ agent: 'build', modelRef: 'openai/gpt-5', variant: 'high' });
  });

  it('removes the timeline for a frame when the session changes', async () => {
    const pages = { s1: conversation, s2: [userMessage('msg_z', 'other')] };
    installScriptedFetch({ messages: (id) => pages[id as keyof typeof pages] ?? [] });
    const view = renderScreen({ sessionId: 's1', queryClient: testQueryClient(pages) });
    view.rerenderWith('s2');
    expect(screen.queryByTestId('timeline')).toBeNull();
    expect(await screen.findByTestId('timeline')).toHaveTextContent('msg_z');
  });

  it('shows nothing while the page loads, then the sync line once the load has held for a second', async () => {
    installScriptedFetch({ messages: () => new Promise(() => undefined) });
    renderScreen({ sessionId: 's1', workbench: testWorkbench({ sessions: [{ id: 's1' }] }), queryClient: testQueryClient() });
    expect(screen.getByTestId('session-title')).toHaveTextContent('正在同步对话');
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByTestId('timeline')).toBeNull();
    expect(await screen.findByRole('status', {}, { timeout: 15_000 })).toHaveTextContent('正在同步对话');
  });
});

describe('SessionScreen with a reply its engine lost', () => {
  it('hands the reply over as it is while the run state is unknown or the session runs, and as stopped once the engine says it has no run', async () => {
    const lost = { info: { id: 'msg_e', role: 'assistant', time: { created: 5 } }, parts: [{ id: 'msg_e-p', type: 'text', text: 'half an' }] };
    installScriptedFetch({ messages: () => [...conversation, lost] });
    renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: [...conversation, lost] }) });
    await screen.findByTestId('timeline');
    const shown = () => lastTimeline().messages.at(-1)!.info as { time?: object; error?: { name: string } };
    expect(shown()).toEqual(lost.info);
    act(() => {
      appActions.setSessionStatus('s1', 'busy');
      appActions.setRunStateSynced(true);
    });
    expect(shown()).toEqual(lost.info);
    act(() => appActions.clearSessionStatus('s1'));
    expect(shown()).toMatchObject({ id: 'msg_e', time: { created: 5, completed: 5 }, error: { name: 'MessageAbortedError' } });
    expect(lastTimeline().messages.slice(0, 4)).toEqual(conversation);
  });
});

describe('SessionScreen search', () => {
  const press = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key, ...init });

  it('opens with Ctrl+F, steps through matches, selects the current one and closes with Escape', async () => {
    renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: conversation }) });
    press('f', { ctrlKey: true });
    const field = screen.getByRole('searchbox', { name: '搜索当前会话' });
    const counter = screen.getByTestId('session-search-counter');
    expect(counter).toHaveTextContent('输入后搜索');
    expect(screen.getByRole('button', { name: '关闭搜索' })).toHaveAttribute('aria-pressed', 'true');

    fireEvent.change(field, { target: { value: 'BUILT' } });
    expect(counter).toHaveTextContent('1 / 2');
    expect(appStore.state.selectedMessageId).toBe('msg_b');
    expect(lastTimeline()).toMatchObject({ searchHighlightQuery: 'BUILT', searchMatchMessageId: 'msg_b' });
    expect([...lastTimeline().searchMatchMessageIds!]).toEqual(['msg_b', 'msg_d']);

    fireEvent.keyDown(field, { key: 'Enter' });
    expect(counter).toHaveTextContent('2 / 2');
    expect(appStore.state.selectedMessageId).toBe('msg_d');
    press('g', { metaKey: true });
    expect(counter).toHaveTextContent('1 / 2');
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    expect(counter).toHaveTextContent('2 / 2');
    fireEvent.click(screen.getByRole('button', { name: /上一个/ }));
    expect(counter).toHaveTextContent('1 / 2');

    press('Escape');
    expect(screen.queryByTestId('session-search-bar')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '搜索' }));
    expect(screen.getByTestId('session-search-counter')).toHaveTextContent('输入后搜索');
  });

  it('does nothing on Ctrl+G without matches', () => {
    renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: conversation }) });
    press('f', { ctrlKey: true });
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'nowhere' } });
    const event = new KeyboardEvent('keydown', { key: 'g', ctrlKey: true, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(screen.getByTestId('session-search-counter')).toHaveTextContent('无匹配');
    expect(screen.getByRole('button', { name: /下一个/ })).toBeDisabled();
    expect(appStore.state.selectedMessageId).toBeNull();
  });

  it('hides the earlier-messages button while a query is typed', () => {
    renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: manyMessages(120) }) });
    expect(lastTimeline().hasEarlierMessages).toBe(true);
    press('f', { ctrlKey: true });
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'answer' } });
    expect(lastTimeline().hasEarlierMessages).toBe(false);
  });
});

describe('SessionScreen loading earlier messages', () => {
  it('keeps the shown messages while the larger page loads and goes back to the old size when it fails', async () => {
    const full = manyMessages(240);
    let fail = true;
    let release: () => void = () => undefined;
    const fetch = installScriptedFetch({
      messages: (_id, limit) =>
        limit === 240
          ? new Promise((resolve) => {
              release = () => resolve(fail ? 500 : full);
            })
          : full.slice(-limit),
    });
    const queryClient = testQueryClient({ s1: full.slice(-120) });
    renderScreen({ sessionId: 's1', queryClient });

    act(() => lastTimeline().onLoadEarlierMessages?.());
    await waitFor(() => expect(lastTimeline().loadingEarlierMessages).toBe(true));
    expect(lastTimeline().messages).toHaveLength(120);
    await act(async () => release());
    await waitFor(() => expect(lastTimeline().loadingEarlierMessages).toBe(false));
    expect(lastTimeline().messages).toHaveLength(120);
    expect(lastTimeline().hasEarlierMessages).toBe(true);
    expect(queryClient.getQueryData(messagesPageQueryKey(connection, 's1', 240))).toBeUndefined();

    fail = false;
    act(() => lastTimeline().onLoadEarlierMessages?.());
    await waitFor(() => expect(fetch.pageLimits('s1').filter((limit) => limit === 240)).toHaveLength(2));
    await act(async () => release());
    await waitFor(() => expect(lastTimeline().messages).toHaveLength(240));
    expect(fetch.pageLimits('s1')).not.toContain(360);
  });
});

describe('SessionScreen message actions', () => {
  const render = () => renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: conversation }) });

  it.each([
    ['regenerate', 'onRetryAssistantMessage', 'msg_b', mocks.regenerate, '已重新生成回复。'],
    ['resend', 'onRetryUserMessage', 'msg_a', mocks.retry, '已重新发送消息。'],
  ] as const)('%s marks the run, sends with the session controls and confirms', async (_name, prop, messageId, send, text) => {
    send.mockResolvedValue(undefined);
    appActions.setComposerModelRef('s1', 'anthropic/claude');
    appActions.setComposerAgent('s1', 'plan');
    render();
    await act(async () => lastTimeline()[prop]?.(messageId));
    expect(send).toHaveBeenCalledTimes(1);
    expect(send.mock.calls[0][0]).toBe(connection);
    expect(send.mock.calls[0][1]).toBe('s1');
    expect((send.mock.calls[0][2] as { info: { id: string } }).info.id).toBe(messageId);
    expect(send.mock.calls[0]).toContainEqual({ agent: 'plan', model: { providerID: 'anthropic', modelID: 'claude' } });
    expect(appStore.state.composer.activeRunSessionId).toBe('s1');
    expect(appStore.state.sessionStatusById.s1).toBe('retry');
    expect(mocks.toast.success).toHaveBeenCalledWith(text);
  });

  it('turns a request time-out into a pending time-out report and a warning', async () => {
    mocks.regenerate.mockRejectedValue(new Error('Request timed out.'));
    const report = vi.spyOn(appActions, 'reportSessionSubmitTimeout');
    render();
    await act(async () => lastTimeline().onRetryAssistantMessage?.('msg_b'));
    expect(report).toHaveBeenCalledWith('s1', 'Request timed out.', 'msg_d');
    expect(mocks.toast.warning).toHaveBeenCalledWith('请求已超时，正在等待工作线程是否继续执行。');
    expect(mocks.toast.error).not.toHaveBeenCalled();
    expect(appStore.state.composer.activeRunSessionId).toBe('s1');
    report.mockRestore();
  });

  it('clears the run and marks the session failed on any other error', async () => {
    mocks.retry.mockRejectedValue(new Error('No prior user message was found for this reply.'));
    render();
    await act(async () => lastTimeline().onRetryUserMessage?.('msg_a'));
    expect(mocks.toast.error).toHaveBeenCalledWith('No prior user message was found for this reply.');
    expect(appStore.state.composer.activeRunSessionId).toBeNull();
    expect(appStore.state.sessionStatusById.s1).toBe('error');
  });

  it.each([
    ['a message that is not shown', 'msg_missing', null],
    ['while another session runs', 'msg_b', 'other'],
  ])('does not send for %s', async (_name, messageId, running) => {
    if (running) appActions.setSessionStatus(running, 'running');
    render();
    await act(async () => lastTimeline().onRetryAssistantMessage?.(messageId));
    expect(mocks.regenerate).not.toHaveBeenCalled();
    expect(appStore.state.composer.activeRunSessionId).toBeNull();
  });

  it('puts a plain user message back into the composer and asks it to take focus', () => {
    const focus = vi.fn();
    window.addEventListener('tarnwell:focusPrompt', focus);
    render();
    act(() => lastTimeline().onEditUserMessage?.('msg_c'));
    window.removeEventListener('tarnwell:focusPrompt', focus);
    expect(appStore.state.composer).toMatchObject({ mode: 'prompt', text: 'now the site' });
    expect(focus).toHaveBeenCalledTimes(1);
    expect(mocks.toast.success).toHaveBeenCalledWith('已将消息恢复到输入框。');
  });

  it('refuses to edit a message without text', () => {
    appActions.setComposerText('keep me');
    render();
    act(() => lastTimeline().onEditUserMessage?.('msg_b'));
    expect(mocks.toast.error).toHaveBeenCalledWith('只能还原纯文本用户消息进行编辑。');
    expect(appStore.state.composer.text).toBe('keep me');
  });
});

describe('SessionScreen error turns', () => {
  it('announces each shown error turn once per session', () => {
    const turn = (id: string, text: string, afterMessageID: string | null, kind?: string) => ({ id, text, afterMessageID, time: 1, kind });
    appStore.setState((s) => ({
      ...s,
      sessionErrorTurnsById: {
        s1: [turn('e1', 'Model quota exceeded', 'msg_b'), turn('e2', '', null, 'request-timeout'), turn('e3', 'hidden', 'msg_gone')],
        s2: [turn('e4', 'other session', null)],
      },
    }));
    const view = renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: conversation }) });
    expect(mocks.toast.error.mock.calls).toEqual([
      ['Model quota exceeded', { description: '会话错误' }],
      ['请求超时，请稍后重试。', { description: '请求超时' }],
    ]);
    appActions.appendSessionErrorTurn('s1', 'Later failure', { afterMessageID: null });
    view.rerenderWith('s1');
    expect(mocks.toast.error).toHaveBeenCalledTimes(3);
    expect(mocks.toast.error).toHaveBeenLastCalledWith('Later failure', { description: '会话错误' });
  });
});

describe('SessionScreen search keys handled elsewhere', () => {
  it('leaves the search open when another control already used Escape, and ignores Enter while composing', () => {
    renderScreen({ sessionId: 's1', queryClient: testQueryClient({ s1: conversation }) });
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    const field = screen.getByRole('searchbox');
    fireEvent.change(field, { target: { value: 'built' } });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(screen.getByTestId('session-search-counter')).toHaveTextContent('1 / 2');
    const escape = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    escape.preventDefault();
    act(() => void window.dispatchEvent(escape));
    expect(screen.getByTestId('session-search-bar')).toBeInTheDocument();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(screen.queryByTestId('session-search-bar')).toBeNull();
  });
});

describe('SessionScreen across workspaces', () => {
  const other = { id: 'a1', title: 'Plan the release' };

  it('shows a session of another workspace by its title, fetches nothing for it and holds the composer until the switch ends', async () => {
    const fetcher = installScriptedFetch({ messages: () => conversation });
    const workbench = testWorkbench({
      activatingWorkspaceId: 'wa',
      workspaceSessionsById: { wa: [other], [connection.workspace.id]: [{ id: 's1', title: 'Fix the build' }] },
    });
    renderScreen({ sessionId: 'a1', workbench, queryClient: testQueryClient({ s1: conversation }) });
    expect(screen.getByTestId('session-title')).toHaveTextContent('Plan the release');
    expect(screen.getByRole('status', { name: '正在切换工作区' })).toBeInTheDocument();
    expect(screen.queryByTestId('timeline')).toBeNull();
    expect(screen.getByTestId('composer')).toMatchObject({ dataset: { connection: 'none', switching: 'true', workspace: 'wa', session: 'a1' } });
    await act(async () => {});
    expect(fetcher.pageLimits('a1')).toEqual([]);
  });

  it('shows a session clicked in another workspace, with its own composer, before its route is drawn', () => {
    // the route still draws s1 (its transition put off by the keys typed), the address asks for a1
    const workbench = testWorkbench({
      activatingWorkspaceId: 'wa',
      routeSessionId: 'a1',
      workspaceSessionsById: { wa: [other], [connection.workspace.id]: [{ id: 's1', title: 'Fix the build' }, { id: 's2', title: 'Ship it' }] },
    });
    const view = renderScreen({ sessionId: 's1', workbench, queryClient: testQueryClient({ s1: conversation }) });
    expect(screen.getByTestId('session-title')).toHaveTextContent('Plan the release');
    expect(screen.queryByTestId('timeline')).toBeNull();
    expect(screen.getByTestId('composer')).toMatchObject({ dataset: { connection: 'none', switching: 'true', workspace: 'wa', session: 'a1' } });
    // a session of the connected workspace waits for its route
    view.rerenderWith('s1', { ...workbench, activatingWorkspaceId: null, routeSessionId: 's2' } as never);
    expect(screen.getByTestId('composer')).toMatchObject({ dataset: { workspace: connection.workspace.id, session: 's1', switching: 'false' } });
  });

  it('holds the composer of the shown session while another workspace activates, keeping its connection', () => {
    renderScreen({ sessionId: 's1', workbench: testWorkbench({ activatingWorkspaceId: 'wa' }), queryClient: testQueryClient({ s1: conversation }) });
    expect(screen.getByTestId('timeline')).toHaveTextContent('msg_a,msg_b,msg_c,msg_d');
    expect(screen.getByTestId('composer')).toMatchObject({ dataset: { connection: connection.workspace.id, switching: 'true' } });
  });
});

describe('SessionScreen with the workspace folder gone', () => {
  it('says so above the composer', () => {
    const workspace = { ...connection.workspace, pathMissing: true };
    renderScreen({ sessionId: 's1', workbench: testWorkbench({ workspaces: [workspace] }), queryClient: testQueryClient({ s1: conversation }) });
    expect(screen.getByTestId('workspace-folder-missing-notice')).toHaveTextContent(`工作区文件夹不存在：${connection.workspace.path}`);
  });

  it('says nothing while the folder is there', () => {
    renderScreen({ sessionId: 's1', workbench: testWorkbench(), queryClient: testQueryClient({ s1: conversation }) });
    expect(screen.queryByTestId('workspace-folder-missing-notice')).toBeNull();
  });
});
