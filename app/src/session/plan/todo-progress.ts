// The agent's to-do list as the plan queue shows it.
import type { Todo } from '@/clients/queries/helpers';
import { todosFromToolPart } from '@/workspace/events/record-folds';

export type TodoProgress = 'done' | 'active' | 'cancelled' | 'pending';

export const todoStateLabels: Record<TodoProgress, string> = { active: '进行中', cancelled: '已取消', done: '已完成', pending: '待处理' };

export function todoProgressState(status: string | null | undefined): TodoProgress {
  const value = (status ?? '').trim().toLowerCase();
  if (value === 'completed' || value === 'done' || value === 'success') return 'done';
  if (value === 'in_progress' || value === 'in-progress' || value === 'running' || value === 'active') return 'active';
  if (value === 'cancelled' || value === 'canceled' || value === 'skipped') return 'cancelled';
  return 'pending';
}

export const nonEmptyTodos = (todos: readonly Todo[] | null | undefined): Todo[] => (todos ?? []).filter((todo) => (todo.content ?? '').trim() !== '');

export function summarizeTodoProgress(todos: readonly Todo[] | null | undefined) {
  const list = nonEmptyTodos(todos);
  const completed = list.filter((todo) => todoProgressState(todo.status) === 'done').length;
  const inProgress = list.filter((todo) => todoProgressState(todo.status) === 'active').length;
  return { completed, inProgress, total: list.length, label: `${completed} / ${list.length} steps complete` };
}

/** The session whose to-dos to show: the running one, else the shown one. */
export const todoSessionId = (shown: string | null, activeRun: string | null) => activeRun || shown;

/** The to-dos of the last todowrite tool call over all parts of all messages; empty when there is none. */
export function latestTodos(messages: readonly { parts?: readonly unknown[] }[] | null | undefined): Todo[] {
  let latest: Todo[] = [];
  for (const message of messages ?? []) {
    for (const part of message.parts ?? []) {
      const todos = todosFromToolPart(part);
      if (todos) latest = todos;
    }
  }
  return latest;
}
