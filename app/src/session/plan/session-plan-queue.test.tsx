import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { SessionPlanQueue } from './session-plan-queue';
import { latestTodos, summarizeTodoProgress, todoProgressState, todoSessionId } from './todo-progress';

const todo = (id: string, status: string, content = `step ${id}`, priority = '') => ({ id, status, content, priority });

describe('todoProgressState', () => {
  it.each([
    ['completed', 'done'],
    [' Done ', 'done'],
    ['success', 'done'],
    ['in_progress', 'active'],
    ['IN-PROGRESS', 'active'],
    ['running', 'active'],
    ['active', 'active'],
    ['cancelled', 'cancelled'],
    ['canceled', 'cancelled'],
    ['skipped', 'cancelled'],
    ['pending', 'pending'],
    ['', 'pending'],
    ['weird', 'pending'],
  ])('%j → %s', (status, want) => expect(todoProgressState(status)).toBe(want));
});

describe('summarizeTodoProgress', () => {
  it('counts done and active over the non-empty to-dos', () => {
    expect(summarizeTodoProgress([todo('1', 'completed'), todo('2', 'in-progress'), todo('3', 'skipped'), todo('4', 'completed', '   ')])).toEqual({
      completed: 1,
      inProgress: 1,
      total: 3,
      label: '1 / 3 steps complete',
    });
    expect(summarizeTodoProgress([])).toEqual({ completed: 0, inProgress: 0, total: 0, label: '0 / 0 steps complete' });
  });
  it('follows the running session, else the shown one', () => {
    expect(todoSessionId('shown', 'running')).toBe('running');
    expect(todoSessionId('shown', null)).toBe('shown');
  });
});

describe('latestTodos', () => {
  const write = (todos: unknown[]) => ({ type: 'tool', tool: 'todowrite', state: { status: 'completed', input: { todos } } });
  it('takes the last todowrite call over all messages, in order', () => {
    const messages = [
      { parts: [write([{ id: 'a', content: 'first', status: 'pending' }]), { type: 'text', text: 'x' }] },
      { parts: [write([{ id: 'b', content: 'second', status: 'completed' }])] },
      { parts: [{ type: 'tool', tool: 'bash', state: { status: 'completed', input: { todos: [] } } }] },
    ];
    expect(latestTodos(messages).map((t) => t.id)).toEqual(['b']);
    expect(latestTodos([{ parts: [{ type: 'text', text: 'no plan' }] }])).toEqual([]);
  });
});

describe('SessionPlanQueue', () => {
  it('renders nothing when every content is blank', () => {
    const { container } = render(<SessionPlanQueue todos={[todo('1', 'pending', '  ')]} />);
    expect(container).toBeEmptyDOMElement();
  });

  it('starts open while work remains, shows states and priority, and closes when all are done', () => {
    const { rerender } = render(<SessionPlanQueue todos={[todo('1', 'completed'), todo('2', 'in_progress', 'write tests', 'high'), todo('3', 'skipped')]} />);
    const block = screen.getByTestId('session-plan-queue');
    expect(block).toHaveAttribute('data-open', 'true');
    expect(block).toHaveTextContent('1 active');
    expect(block).toHaveTextContent('1 / 3 steps complete');
    expect(screen.getByRole('img', { name: '已完成' })).toBeInTheDocument();
    expect(screen.getByRole('img', { name: '已取消' })).toBeInTheDocument();
    expect(block).toHaveTextContent('high');
    fireEvent.click(screen.getByRole('button', { name: '切换待办列表' }));
    expect(block).toHaveAttribute('data-open', 'false');
    rerender(<SessionPlanQueue todos={[todo('1', 'completed'), todo('2', 'completed', 'write tests'), todo('3', 'completed')]} />);
    expect(screen.getByTestId('session-plan-queue')).toHaveAttribute('data-open', 'false');
    expect(screen.queryByRole('img')).toBeNull();
  });

  it('starts closed when all are done and opens again when a to-do changes', () => {
    const { rerender } = render(<SessionPlanQueue todos={[todo('1', 'completed'), todo('2', 'done')]} />);
    expect(screen.getByTestId('session-plan-queue')).toHaveAttribute('data-open', 'false');
    expect(screen.getByTestId('session-plan-queue')).toHaveTextContent('2 / 2 steps complete');
    rerender(<SessionPlanQueue todos={[todo('1', 'completed'), todo('2', 'in_progress')]} />);
    expect(screen.getByTestId('session-plan-queue')).toHaveAttribute('data-open', 'true');
    expect(screen.getByText('进行中', { selector: 'span.block' })).toBeInTheDocument();
  });
});
