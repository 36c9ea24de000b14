import { screen, within } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('@/messages/parts', () => import('./parts-test-double'));

import { appActions } from '@/core/store/app-actions';
import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { ChatMessageList } from './chat-message-list';
import { message, part, reasoning, text, tool } from './fixtures';
import type { TimelineMessage } from './message-plans';
import { installLayoutStubs, renderWithTooltips } from './timeline-test-utils';

const renderMessages = (messages: TimelineMessage[]) => renderWithTooltips(<ChatMessageList messages={messages} sessionId="s1" showThinking />);
const actionNames = (row: HTMLElement) => {
  const bar = within(row).queryByTestId('message-actions');
  return bar ? within(bar).getAllByRole('button').map((b) => b.getAttribute('aria-label')) : [];
};
const rowOf = (id: string, container: HTMLElement) => container.querySelector<HTMLElement>(`[data-message-id="${id}"]`)!;
const file = () => part('file', { url: 'data:text/plain;base64,aGk=', mime: 'text/plain', filename: 'a.txt' });
const slash = (id: string): TimelineMessage => ({ ...message(id, [text('/review src')], { role: 'user' }), command: { command: 'review', arguments: 'src', display: '/review src', source: 'command' } });

describe('MessageRow', () => {
  beforeAll(installLayoutStubs);
  beforeEach(resetAppStoreForTests);

  it.each([
    ['an assistant text message', message('m', [text('Hello '), part('step-start'), text('world')], { done: true }), ['重新生成回复', '复制消息'], 'Hello \n\nworld'],
    ['an assistant message with reasoning steps', message('m', [reasoning('plan'), text('done')], { done: true }), ['重新生成回复', '复制消息'], 'plan\n\ndone'],
    ['an assistant message with tool calls', message('m', [text('run'), tool('bash')], { done: true }), [], null],
    ['a user message with a file', message('m', [text('see file'), file()], { role: 'user' }), [], null],
    ['a plain user message', message('m', [text('first'), text('second')], { role: 'user' }), ['编辑消息', '重新发送消息', '复制消息'], 'first\n\nsecond'],
    ['a slash-command message', slash('m'), ['编辑消息', '重新发送消息', '复制消息'], '/review src'],
  ])('%s has the right actions', (_name, msg, names, copyText) => {
    const { container } = renderMessages([msg]);
    const row = rowOf('m', container);
    expect(actionNames(row)).toEqual(names);
    if (copyText !== null) expect(within(row).getByRole('button', { name: '复制消息' }).getAttribute('data-copy-text')).toBe(copyText);
  });

  it.each([
    ['the composer run of another session', () => appActions.setActiveRunSessionId('other')],
    ['a busy session in the status map', () => appActions.setSessionStatus('other', 'busy')],
  ])('disables edit and resend, and regenerate, while %s is active', (_name, start) => {
    start();
    const { container } = renderMessages([message('u', [text('hi')], { role: 'user' }), message('a', [text('yo')], { done: true })]);
    const user = rowOf('u', container);
    expect(within(user).getByRole('button', { name: '编辑消息' })).toBeDisabled();
    expect(within(user).getByRole('button', { name: '重新发送消息' })).toBeDisabled();
    expect(within(user).getByRole('button', { name: '复制消息' })).toBeEnabled();
    expect(within(rowOf('a', container)).getByRole('button', { name: '重新生成回复' })).toBeDisabled();
  });

  it('enables the actions without a run and hands the message id to the callbacks', () => {
    const onEditUserMessage = vi.fn();
    renderWithTooltips(<ChatMessageList messages={[message('u', [text('hi')], { role: 'user' })]} onEditUserMessage={onEditUserMessage} />);
    const edit = screen.getByRole('button', { name: '编辑消息' });
    expect(edit).toBeEnabled();
    edit.click();
    expect(onEditUserMessage).toHaveBeenCalledWith('u');
  });

  it('hides session-error messages, and draws a slash command as its chip', () => {
    const { container } = renderMessages([message('session-error:1', [text('boom')], { done: true }), slash('u1')]);
    expect(container.querySelector('[data-message-id="session-error:1"]')).toBeNull();
    const chip = within(rowOf('u1', container)).getByTestId('message-slash-command');
    expect(within(chip).getByTestId('session-command-token')).toHaveTextContent('review');
    expect(within(chip).getByTestId('message-slash-command-arguments')).toHaveTextContent('src');
    expect(within(rowOf('u1', container)).queryByTestId('text-block')).toBeNull();
  });

  it('streams every text and reasoning block of an unfinished assistant message under its stream keys', () => {
    const r = reasoning('thinking hard');
    const { container } = renderMessages([message('a1', [text('one'), r, text('two'), file()])]);
    const row = rowOf('a1', container);
    const keys = [...row.querySelectorAll('[data-stream-key]')].map((el) => [el.getAttribute('data-stream-key'), el.getAttribute('data-streaming')]);
    expect(keys).toEqual([
      ['a1:text-group:0', 'true'],
      [`a1:reasoning-chunk:steps-a1-0:chunk:0`, 'true'],
      ['a1:text-group:2', 'true'],
    ]);
    expect(within(row).getByTestId('part-view')).toHaveAttribute('data-streaming', 'true');
  });
});
