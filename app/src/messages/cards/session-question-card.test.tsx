import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { PendingRequest } from '@/workspace/events/record-folds';
import { SessionQuestionCard } from './session-question-card';

const request = (questions: object[]): PendingRequest => ({ id: 'que_1', sessionID: 's1', receivedAt: 1, questions });
const single = { header: '颜色', question: '选一个', options: [{ label: '红' }, { label: '蓝', description: '冷色' }], custom: false };
const multi = { header: '工具', question: '可多选', options: [{ label: 'A' }, { label: 'B' }, { label: 'C' }], multiple: true };

function renderCard(questions: object[], busy = false) {
  const onReply = vi.fn();
  const onReject = vi.fn();
  render(<SessionQuestionCard busy={busy} question={request(questions)} onReply={onReply} onReject={onReject} />);
  act(() => vi.advanceTimersByTime(400));
  return { onReply, onReject };
}

const button = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name}`) });

describe('SessionQuestionCard', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a single-choice last question without free text sends as soon as an option is chosen', () => {
    const { onReply } = renderCard([single]);
    expect(screen.getByRole('heading').id).toBe('session-question-title-que_1');
    expect(screen.queryByRole('button', { name: '提交' })).toBeNull();
    expect(screen.queryByPlaceholderText('输入回答')).toBeNull();
    fireEvent.click(button('蓝'));
    expect(onReply.mock.calls).toEqual([[[['蓝']]]]);
  });

  it('walks to the next question, then sends labels in choice order followed by the free text', () => {
    const { onReply } = renderCard([single, multi]);
    expect(screen.getByText('1 / 2')).toBeInTheDocument();
    fireEvent.click(button('红'));
    expect(onReply).not.toHaveBeenCalled();
    expect(screen.getByText('2 / 2')).toBeInTheDocument();
    // The next question is armed anew.
    expect(button('C')).toBeDisabled();
    act(() => vi.advanceTimersByTime(400));
    expect(screen.getByRole('button', { name: '提交' })).toBeDisabled();
    fireEvent.click(button('C'));
    fireEvent.click(button('A'));
    expect(button('C')).toHaveAttribute('data-selected');
    expect(button('B')).not.toHaveAttribute('data-selected');
    fireEvent.change(screen.getByPlaceholderText('输入回答'), { target: { value: '  D  ' } });
    fireEvent.click(screen.getByRole('button', { name: '提交' }));
    expect(onReply.mock.calls).toEqual([[[['红'], ['C', 'A', 'D']]]]);
  });

  it('with free text allowed a single choice waits for 提交; Enter submits but not while composing', () => {
    const { onReply } = renderCard([{ ...single, custom: true }, multi]);
    fireEvent.click(button('红'));
    expect(onReply).not.toHaveBeenCalled();
    const input = screen.getByPlaceholderText('输入回答');
    fireEvent.change(input, { target: { value: '粉' } });
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
    expect(screen.getByText('1 / 2')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '下一步' })).toBeEnabled();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByText('2 / 2')).toBeInTheDocument();
    expect(screen.getByPlaceholderText('输入回答')).toHaveValue('');
  });

  it.each(['关闭待回答问题', '跳过'])('%s rejects the whole request on any question', (name) => {
    const { onReject, onReply } = renderCard([single, multi]);
    fireEvent.click(button('红'));
    act(() => vi.advanceTimersByTime(400));
    fireEvent.click(screen.getByRole('button', { name }));
    expect(onReject).toHaveBeenCalledTimes(1);
    expect(onReply).not.toHaveBeenCalled();
  });

  it('ignores choices before it is armed and while busy', () => {
    const onReply = vi.fn();
    const { rerender } = render(<SessionQuestionCard busy={false} question={request([single])} onReply={onReply} onReject={vi.fn()} />);
    fireEvent.click(button('红'));
    expect(screen.getByText('稍等片刻后可操作。')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(400));
    rerender(<SessionQuestionCard busy question={request([single])} onReply={onReply} onReject={vi.fn()} />);
    fireEvent.click(button('红'));
    expect(onReply).not.toHaveBeenCalled();
    expect(screen.getByText('请选择一个操作继续。')).toBeInTheDocument();
  });
});
