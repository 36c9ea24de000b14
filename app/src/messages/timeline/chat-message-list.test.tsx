import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('@/messages/parts', () => import('./parts-test-double'));

import { appActions } from '@/core/store/app-actions';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import type { PendingRequest } from '@/workspace/events/record-folds';
import { ChatMessageList } from './chat-message-list';
import type { ChatMessageListProps } from './chat-message-list-props';
import { message, part, text, tool } from './fixtures';
import { installLayoutStubs, renderWithTooltips } from './timeline-test-utils';
import { OVERSCAN } from './virtual-timeline';

const permission: PendingRequest = { id: 'per_1', sessionID: 's1', receivedAt: 1, permission: 'edit', patterns: ['a.ts'], metadata: {} };
const question: PendingRequest = { id: 'que_1', sessionID: 's1', receivedAt: 1, questions: [{ header: '确认', question: '继续？', options: [{ label: '是' }], custom: false }] };
const emptyState = { title: '开始吧', subtitle: '副标题', hint: '提示' };

const renderList = (props: Partial<ChatMessageListProps> = {}) => renderWithTooltips(<ChatMessageList messages={[]} sessionId="s1" showThinking emptyState={emptyState} {...props} />);
const frameFlush = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));

describe('ChatMessageList frame', () => {
  beforeAll(installLayoutStubs);
  beforeEach(resetAppStoreForTests);

  it('mounts a run of entries ending with the newest in its first frame, and grows its margin above it after that frame', async () => {
    const messages = Array.from({ length: 60 }, (_, i) => message(`m${i}`, [text(`answer ${i}`)], { role: i % 2 ? 'assistant' : 'user', done: true }));
    const { container } = renderList({ messages });
    const rows = () => screen.getByTestId('chat-timeline-rows');
    const mounted = () => [...container.querySelectorAll('[data-entry-key]')].map((row) => Number(row.getAttribute('data-index')));
    const first = mounted();
    expect(rows()).toHaveAttribute('data-overscan', '1');
    // Opened at the newest message: an unbroken run that ends with it.
    expect(first.at(-1)).toBe(59);
    expect(first).toEqual(Array.from({ length: first.length }, (_, i) => 60 - first.length + i));
    await waitFor(() => expect(rows()).toHaveAttribute('data-overscan', String(OVERSCAN)));
    const after = mounted();
    expect(after.length - first.length).toBe(OVERSCAN - 1);
    expect(after.slice(-first.length)).toEqual(first);
  });

  it('shows only the empty state when there is nothing to show', () => {
    renderList({ hasEarlierMessages: true });
    expect(screen.getByTestId('session-empty-state')).toHaveTextContent('开始吧 副标题 提示');
    expect(screen.getByRole('log')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /更早的消息/ })).toBeNull();
  });

  it.each([
    [{ hasEarlierMessages: true }, '加载更早的消息', false],
    [{ hasEarlierMessages: true, loadingEarlierMessages: true }, '正在加载更早的消息', true],
    [{ loadingEarlierMessages: true }, '正在加载更早的消息', true],
  ])('load-earlier button %o', (flags, label, disabled) => {
    const onLoadEarlierMessages = vi.fn();
    renderList({ messages: [message('m1', [text('hi')], { role: 'user' })], onLoadEarlierMessages, ...flags });
    const button = screen.getByRole('button', { name: label });
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
    fireEvent.click(button);
    expect(onLoadEarlierMessages).toHaveBeenCalledTimes(disabled ? 0 : 1);
  });

  it('a nested list has no load-earlier button', () => {
    renderList({ messages: [message('m1', [text('hi')], { role: 'user' })], hasEarlierMessages: true, nested: true });
    expect(screen.queryByRole('button', { name: '加载更早的消息' })).toBeNull();
  });

  it('places the permission card before the question card, after the messages, without an empty state', () => {
    const { container } = renderList({ activePermission: permission, activeQuestion: question, messages: [message('m1', [text('hi')], { role: 'user' })] });
    expect(screen.queryByTestId('session-empty-state')).toBeNull();
    const order = [...container.querySelectorAll('[data-message-id], [data-testid="session-permission-card"], [data-testid="session-question-card"]')].map(
      (el) => el.getAttribute('data-message-id') ?? el.getAttribute('data-testid'),
    );
    expect(order).toEqual(['m1', 'session-permission-card', 'session-question-card']);
  });

  it('maps the card callbacks to the list callbacks', () => {
    vi.useFakeTimers();
    try {
      const onApprovePermissionOnce = vi.fn();
      const onRejectQuestion = vi.fn();
      renderList({ activePermission: permission, activeQuestion: question, onApprovePermissionOnce, onRejectQuestion });
      act(() => vi.advanceTimersByTime(400));
      fireEvent.click(screen.getByRole('button', { name: '允许一次' }));
      fireEvent.click(screen.getByRole('button', { name: '跳过' }));
      expect(onApprovePermissionOnce).toHaveBeenCalledWith('per_1');
      expect(onRejectQuestion).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['a prompt of this session with no reply yet', [message('u1', [text('hi')], { role: 'user' })], true, '发送中'],
    ['a retry as the newest part', [message('a1', [part('retry', { attempt: 3 })])], false, '第 3 次重试'],
  ])('run status line: %s', (_name, messages, running, label) => {
    if (running) appActions.setActiveRunSessionId('s1');
    renderList({ messages });
    expect(screen.getByRole('status')).toHaveTextContent(label);
  });

  it('moves the running tool calls of the streaming reply to the footer and names the last in the status', () => {
    const done = tool('bash', 'completed');
    const running = tool('read', 'running', { filePath: 'src/app/main.ts' });
    renderList({ messages: [message('a1', [text('working'), done, running])] });
    expect(screen.getByTestId('tool-call').getAttribute('data-part-id')).toBe(running.id);
    fireEvent.click(screen.getByRole('button', { name: /Run command/ }));
    expect(screen.getAllByTestId('tool-details').map((el) => el.getAttribute('data-part-id'))).toEqual([done.id]);
    expect(screen.getByRole('status')).toHaveTextContent('Reviewed main.ts');
  });

  it('scrolls the list to the focused message, or the cluster holding it, on the next frame; a message it does not hold moves nothing', async () => {
    // jsdom has no scrolling: the stand-in records each scroll the list asks of its scroller.
    const scrolls: unknown[] = [];
    const original = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTo');
    Element.prototype.scrollTo = function (this: Element, options?: ScrollToOptions | number) {
      if (this.closest('[role="log"]')) scrolls.push(options);
    } as Element['scrollTo'];
    const messages = [message('u"1', [text('hi')], { role: 'user' }), message('a1', [tool('read')]), message('a2', [tool('grep')])];
    const { rerender } = renderList({ messages, selectedMessageId: 'u"1' });
    await frameFlush();
    await frameFlush();
    const afterFirst = scrolls.length;
    expect(afterFirst).toBeGreaterThan(0);
    rerender(<ChatMessageList messages={messages} sessionId="s1" selectedMessageId="u1" searchMatchMessageId="a2" />);
    await frameFlush();
    await frameFlush();
    const afterCluster = scrolls.length;
    expect(afterCluster).toBeGreaterThan(afterFirst);
    rerender(<ChatMessageList messages={messages} sessionId="s1" selectedMessageId="missing" />);
    await frameFlush();
    await frameFlush();
    expect(scrolls.length).toBe(afterCluster);
    if (original) Object.defineProperty(Element.prototype, 'scrollTo', original);
    else delete (Element.prototype as Partial<Element>).scrollTo;
  });

  it('rings the current match and the other matching rows; a cluster matches through any of its messages', () => {
    const messages = [message('u1', [text('config')], { role: 'user' }), message('a1', [tool('read')]), message('a2', [tool('grep')]), message('u2', [text('other')], { role: 'user' })];
    const { container } = renderList({ messages, searchHighlightQuery: 'config', searchMatchMessageIds: new Set(['u1', 'a2']), searchMatchMessageId: 'a2' });
    const ring = (id: string) => container.querySelector(`[data-message-id="${id}"]`)!.className;
    expect(ring('a1')).toContain('outline-2 outline-amber-500/75 outline-offset-2');
    expect(container.querySelector('[data-message-id="a1"]')).toHaveAttribute('data-message-ids', 'a1 a2');
    expect(ring('u1')).toContain('outline-1 outline-amber-500/55 outline-offset-1');
    expect(ring('u2')).not.toContain('outline');
  });
});
