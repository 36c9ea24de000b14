// The threads of the new-thread page. One thread is made per new-thread page:
// by "新建会话" (the user asked for it) or by the page's first send, and every
// send from that page goes into it. Each creation carries a key OpenCode
// stores with the session, so a creation whose answer was lost is looked for
// before another is made: a slow engine never leaves a second empty thread.
// The page moves to a thread made by a send only once OpenCode took that
// send's prompt, so a send that cannot go leaves no thread behind.
import { isUnansweredRequest } from '@/clients/opencode/client';
import { findTaggedSession } from '@/clients/prompts/delivery';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { randomBase62 } from '@/lib/message-id';
import { isEngineConnection, type EngineAnswer } from '@/workspace/workbench/engine-answers';
import { pendingSends } from './pending-sends';
import { refusedUnsent, retryDelayMs, sleep, unsentOf, type Unsent } from './send-retry';
import { createdSessionKnown, followCreatedSession, isComposerShowing } from './use-composer-draft';

export interface ThreadDeps {
  /** Settles once an engine can take what is sent to the workspace (see whenEngineAnswers). */
  serve: (workspaceId: string) => Promise<EngineAnswer>;
  /** Makes the session on that engine, tagged with the creation key. */
  create: (connection: WorkspaceConnection, creationKey: string) => Promise<string | null>;
}

export type CreationOutcome = { session: string; connection: WorkspaceConnection } | { unsent: Unsent };

export interface Creation {
  key: string;
  workspaceId: string;
  /** Made by "新建会话": the thread stays even when nothing is ever sent into it. */
  asked: boolean;
  outcome: Promise<CreationOutcome> | null;
  /** The thread, once made, and the engine that made it. */
  session: string | null;
  connection: WorkspaceConnection | null;
  /** The page moved to its thread (or the thread was dropped): a new-thread page makes its own. */
  done: boolean;
  /** A request to make it got no answer: the thread may exist, and is looked for before another is made. */
  maybeMade: boolean;
  /** Something was sent from its page or into its thread. */
  used: boolean;
}

// The open creation of each workspace's new-thread page.
const open = new Map<string, Creation>();
// The creation of the last "新建会话" pressed, while its page shows.
let pressed: Creation | null = null;
// The creation of the last "新建会话" pressed, also once its thread shows.
let lastPressed: Creation | null = null;

function newCreation(workspaceId: string, asked: boolean): Creation {
  const creation: Creation = {
    key: `ct_${Date.now().toString(36)}${randomBase62(10)}`,
    workspaceId,
    asked,
    outcome: null,
    session: null,
    connection: null,
    done: false,
    maybeMade: false,
    used: false,
  };
  open.set(workspaceId, creation);
  return creation;
}

/** The creation a send from the workspace's new-thread page goes into. */
export function creationFor(workspaceId: string): Creation {
  const current = open.get(workspaceId);
  return current && !current.done ? current : newCreation(workspaceId, false);
}

/** The workspace whose new thread the user asked for last, while the page has not moved to it. */
export function newThreadWorkspace(): string | null {
  return pressed && !pressed.done && open.get(pressed.workspaceId) === pressed ? pressed.workspaceId : null;
}

/**
 * Whether the page shown is the new thread of the workspace's last "新建会话"
 * with nothing sent from it or into it: its new-thread page (`shownSession`
 * null) or the thread made for it. Another press there makes nothing new.
 */
export function isUnusedNewThread(workspaceId: string, shownSession: string | null): boolean {
  const last = lastPressed;
  if (!last || last.used || last.workspaceId !== workspaceId) return false;
  if (shownSession === null) return pressed === last && newThreadWorkspace() === workspaceId;
  return last.session === shownSession;
}

/** A prompt leaves for the session (or the page of the creation): a thread that holds one is not an unused one. */
export function noteNewThreadUsed(sessionId: string | null, creation: Creation | null): void {
  if (creation) creation.used = true;
  if (lastPressed && sessionId !== null && lastPressed.session === sessionId) lastPressed.used = true;
}

/** A session was opened: the page of the last "新建会话" is left (its thread is still made). */
export function leaveNewThreadPage(): void {
  pressed = null;
}

async function run(creation: Creation, deps: ThreadDeps): Promise<CreationOutcome> {
  for (let attempt = 0; ; attempt += 1) {
    await sleep(retryDelayMs(attempt));
    const answer = await deps.serve(creation.workspaceId);
    // No thread can be made now. One may exist already (an answer lost): the
    // creation stays open with its key, so the next send finds it.
    if (!isEngineConnection(answer)) return { unsent: unsentOf(answer) };
    try {
      const found = creation.maybeMade ? await findTaggedSession(answer, creation.key) : null;
      const session = found ?? (await deps.create(answer, creation.key));
      if (!session) return { unsent: unsentOf({ failed: '工作区未连接' }) };
      return { session, connection: answer };
    } catch (error) {
      if (!isUnansweredRequest(error)) return { unsent: refusedUnsent(error) };
      creation.maybeMade = true;
    }
  }
}

/** Makes the creation's thread once (every caller shares the one outcome; a failed one may be tried again). */
export function startCreation(creation: Creation, deps: ThreadDeps): Promise<CreationOutcome> {
  creation.outcome ??= run(creation, deps).then((outcome) => {
    if ('session' in outcome) {
      creation.session = outcome.session;
      creation.connection = outcome.connection;
    } else creation.outcome = null;
    return outcome;
  });
  return creation.outcome;
}

/** Its thread is the page's now: the prompts on their way show there, and what is typed on the new-thread page moves along. */
export function showThread(creation: Creation, session: string, navigate: (session: string) => void): void {
  if (creation.done) return;
  creation.done = true;
  // A later "新建会话" of the workspace made the page its own: that page stays.
  const pagesOwn = open.get(creation.workspaceId) === creation;
  if (pagesOwn) open.delete(creation.workspaceId);
  if (pressed === creation) pressed = null;
  pendingSends.moveToSession(creation.key, session);
  // only a page still on this new-thread page moves; one the user took elsewhere stays
  if (!pagesOwn || !isComposerShowing(creation.workspaceId, null)) return;
  followCreatedSession(creation.workspaceId);
  createdSessionKnown(creation.workspaceId, session);
  navigate(session);
}

/** The creation will make no thread the page moves to (its sends were given back); the next send starts another. */
export function dropCreation(creation: Creation): void {
  creation.done = true;
  if (open.get(creation.workspaceId) === creation) open.delete(creation.workspaceId);
  if (pressed === creation) pressed = null;
}

/**
 * "新建会话": one thread, made as soon as an engine answers for the workspace;
 * the page moves there if it still shows the new-thread page. Resolves with
 * why when none could be made.
 */
export async function beginNewThread(workspaceId: string, deps: ThreadDeps & { navigate: (session: string) => void }): Promise<Unsent | null> {
  const creation = newCreation(workspaceId, true);
  pressed = creation;
  lastPressed = creation;
  const outcome = await startCreation(creation, deps);
  // stays open: a send from the page tries again, and finds a thread whose answer was lost
  if ('unsent' in outcome) return outcome.unsent;
  showThread(creation, outcome.session, deps.navigate);
  return null;
}

/**
 * The creation of a prompt an earlier page left on its way from a new-thread
 * page: its key may tag a thread made already, which is looked for first.
 */
export function resumedCreation(workspaceId: string, key: string): Creation {
  const creation = newCreation(workspaceId, false);
  creation.key = key;
  creation.maybeMade = true;
  creation.used = true;
  return creation;
}

/** For tests: forgets every open creation. */
export function resetNewThreadsForTests(): void {
  open.clear();
  pressed = null;
  lastPressed = null;
}
