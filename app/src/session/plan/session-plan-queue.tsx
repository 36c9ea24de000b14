import { useQuery } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { ListTodo } from 'lucide-react';
import { memo, useEffect, useMemo, useState } from 'react';

import type { Todo } from '@/clients/queries/helpers';
import { sessionTodosQuery } from '@/clients/queries/options';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appStore } from '@/core/store';
import { cn } from '@/lib/cn';
import { nonEmptyTodos, summarizeTodoProgress, todoProgressState, todoSessionId, todoStateLabels } from './todo-progress';

const dotClass = { done: 'bg-foreground border-foreground', active: 'bg-foreground/40 border-foreground', cancelled: 'border-muted-foreground', pending: 'border-muted-foreground' };

/** The agent's to-do list above the composer. */
export function SessionPlanQueue({ todos }: { todos: readonly Todo[] }) {
  const list = useMemo(() => nonEmptyTodos(todos), [todos]);
  const summary = summarizeTodoProgress(list);
  const signature = list.map((todo) => `${todo.id}\u0000${todo.status}\u0000${todo.content}`).join('\u0001');
  const allDone = summary.completed === summary.total;
  const [open, setOpen] = useState(!allDone);
  useEffect(() => setOpen(!allDone), [signature]); // re-initialised whenever a to-do changes
  if (!list.length) return null;
  return (
    <div className="mb-2 rounded-lg border border-border bg-background text-sm" data-testid="session-plan-queue" data-open={open}>
      <button type="button" aria-label="切换待办列表" aria-expanded={open} className="flex w-full items-center gap-2 px-3 py-1.5" onClick={() => setOpen(!open)}>
        <ListTodo className="size-4" aria-hidden />
        <span>{summary.total}</span>
        <span className="font-medium">Todo</span>
        <span className="ml-auto flex items-center gap-2 text-xs text-muted-foreground">
          {summary.inProgress ? <span className="rounded border px-1">{`${summary.inProgress} active`}</span> : null}
          <span>{summary.label}</span>
        </span>
      </button>
      {open ? (
        <ul className="max-h-48 overflow-y-auto px-3 pb-2">
          {list.map((todo) => {
            const state = todoProgressState(todo.status);
            return (
              <li key={todo.id} className="flex items-start gap-2 py-0.5" data-state={state}>
                <span role="img" aria-label={todoStateLabels[state]} className={cn('mt-1.5 size-2 shrink-0 rounded-full border', dotClass[state])} />
                <span className="min-w-0 flex-1">
                  <span className={cn(state === 'done' && 'line-through text-muted-foreground', state === 'active' && 'font-medium')}>{todo.content.trim()}</span>
                  {state === 'active' ? <span className="block text-xs text-muted-foreground">进行中</span> : null}
                </span>
                {todo.priority?.trim() ? <span className="rounded border px-1 text-xs">{todo.priority.trim()}</span> : null}
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}

const NO_TODOS: readonly Todo[] = [];

/** The plan queue of the running or shown session; its props stay put while a reply streams, so the screen's renders pass it by. */
export const SessionPlanQueueFor = memo(function SessionPlanQueueFor({ connection, sessionId }: { connection: WorkspaceConnection | null; sessionId: string | null }) {
  const activeRun = useStore(appStore, (s) => s.composer.activeRunSessionId);
  const id = todoSessionId(sessionId, activeRun);
  const todos = useQuery({ ...sessionTodosQuery(connection, id), enabled: Boolean(connection && id) }).data;
  return <SessionPlanQueue todos={todos ?? NO_TODOS} />;
});
