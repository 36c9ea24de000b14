// Each workspace's sends, posted one after another in the order of their
// Enter; a send that waits in one workspace holds nothing of another.
//
// A prompt gets its message id (and its parts theirs) before its first post
// and keeps them: posted again with the same ids, OpenCode replaces what it
// stored of it instead of adding a second copy. A request that got no answer
// (no connection, a deadline, an engine that ended) may still have been
// carried out, so nothing is decided on it: once an engine answers for the
// workspace, OpenCode is asked whether it holds the message, and the prompt
// counts as sent when it does and is posted again when it does not. A prompt
// is given back only when it surely did not arrive and cannot be sent: OpenCode
// refused it, or no engine is coming and it never left.
import type { QueryClient } from '@tanstack/react-query';

import { isUnansweredRequest } from '@/clients/opencode/client';
import { messageStored, sessionReplying } from '@/clients/prompts/delivery';
import { formatModelRef, type ModelRef } from '@/clients/prompts/models';
import { promptsUnderWay } from '@/clients/prompts/prompts-under-way';
import type { ComposerCommand } from '@/clients/prompts/session-actions';
import { submitComposerPrompt } from '@/clients/prompts/submit';
import { messagesQueryKey, sessionsQueryKey } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions, appStore } from '@/core/store';
import { rememberSessionAgent } from '@/lib/agent-memory';
import { parseSlashCommand } from '@/lib/slash-command';
import { whenMessageSeen } from '@/workspace/events/seen-messages';
import { isEngineConnection } from '@/workspace/workbench/engine-answers';
import { handBack } from './hand-back';
import { dropKeptSend, KEPT_SENDS_KEY, keptSendInSession, keptSends } from './kept-sends';
import { resetNewThreadsForTests, resumedCreation, showThread, startCreation, type Creation, type ThreadDeps } from './new-threads';
import { pendingSends } from './pending-sends';
import { ENGINE_WAITING_NOTE, refusedUnsent, retryDelayMs, sleep, unsentOf, type Unsent } from './send-retry';
import { isComposerShowing, type ComposerContent } from './use-composer-draft';

export interface SendDeps extends ThreadDeps {
  queryClient: QueryClient;
  navigate: (sessionId: string) => void;
}

export interface QueuedSend {
  workspaceId: string;
  /** Where it goes first; null when it waits for an engine to answer. */
  connection: WorkspaceConnection | null;
  /** The session shown when Enter was pressed; null on the new-thread page. */
  sessionId: string | null;
  creation: Creation | null;
  /** Its bubble among the pending sends. */
  pending: string;
  content: ComposerContent;
  text: string;
  commands: readonly ComposerCommand[];
  agent: string | null;
  model: ModelRef | null;
  variant: string | null;
  deps: SendDeps;
  /** The ids its message and parts have from Enter on (kept with it until OpenCode holds it). */
  messageId: string;
  partIds: string[];
  /** Left on its way by an earlier page: OpenCode may hold it already. */
  resumed?: boolean;
}

/** What one send knows of itself while it is delivered. */
interface Delivery {
  item: QueuedSend;
  session: string;
  messageId: string;
  partIds: string[];
  /** A post of it left: OpenCode may hold it. */
  posted: boolean;
  /** Posts made again because OpenCode, answering, kept the accepted prompt unwritten. */
  unstoredReposts: number;
  /** The slash command it calls, else null. */
  slash: ReturnType<typeof parseSlashCommand>;
}

const lines = new Map<string, QueuedSend[]>();
const draining = new Set<string>();
/** Bumped by the tests' reset: a send still watching for its prompt stops. */
let resets = 0;

export function enqueueSend(item: QueuedSend): Promise<void> {
  const line = lines.get(item.workspaceId) ?? [];
  lines.set(item.workspaceId, line);
  line.push(item);
  return drain(item.workspaceId);
}

async function drain(workspaceId: string): Promise<void> {
  if (draining.has(workspaceId)) return;
  draining.add(workspaceId);
  try {
    const line = lines.get(workspaceId) ?? [];
    for (let item = line.shift(); item; item = line.shift()) {
      await deliver(item);
      // OpenCode holds it, or it was given back: a page after this one has nothing of it to deliver.
      dropKeptSend(item.messageId);
    }
  } finally {
    draining.delete(workspaceId);
    if (!lines.get(workspaceId)?.length) lines.delete(workspaceId);
  }
}

async function deliver(item: QueuedSend): Promise<void> {
  let session = item.sessionId;
  let connection = item.connection;
  if (!session) {
    pendingSends.update(item.pending, { note: ENGINE_WAITING_NOTE });
    const made = await startCreation(item.creation!, item.deps);
    if ('unsent' in made) return giveBack(item, made.unsent, null);
    ({ session, connection } = made);
    keptSendInSession(item.messageId, session);
  }
  const delivery = begin(item, session);
  for (let attempt = 0; ; attempt += 1) {
    await sleep(retryDelayMs(attempt));
    if (!connection) {
      pendingSends.update(item.pending, { note: ENGINE_WAITING_NOTE });
      const answer = await item.deps.serve(item.workspaceId);
      if (!isEngineConnection(answer)) {
        if (!delivery.posted) return giveBack(item, unsentOf(answer), session, delivery);
        // it may be in OpenCode: only an engine can tell
        continue;
      }
      connection = answer;
    }
    pendingSends.update(item.pending, { note: null });
    const outcome = await tryOnce(delivery, connection);
    if (outcome === 'accepted') {
      // a slash command's post is answered once OpenCode wrote its message (or, compacting, wrote none)
      if (delivery.slash || (await untilStored(delivery, connection)) === 'stored') return;
      pendingSends.update(item.pending, { state: 'sending', note: ENGINE_WAITING_NOTE });
    } else if (outcome !== 'again') return giveBack(item, outcome, session, delivery, connection);
    connection = null;
  }
}

/** The parts of a prompt that show it written: its text's (OpenCode may expand a file into parts of its own ids). */
const storedParts = (delivery: Delivery) => (delivery.item.text.trim() && !delivery.slash ? delivery.partIds.slice(0, 1) : []);

/** How long an engine that answers may hold an accepted prompt unwritten before it is posted again (same ids: stored once). */
export const UNSTORED_REPOST_MS = 60_000;
/** How often OpenCode is asked whether an accepted prompt is written, when the event stream has not told. */
const storeCheckMs = (look: number) => (look === 0 ? 0 : Math.min(250 * 2 ** look, 2_000));

/**
 * OpenCode answers a prompt's post at once and writes it only once the
 * folder has loaded: an engine ended in that while (a switch, a reload, a
 * restart) takes the prompt with it. So a send holds its place in the line
 * until OpenCode has written the message and its parts, from the event
 * stream or by asking; 'again' when the engine stopped answering (or kept it
 * unwritten too long): the next engine is asked and the prompt posted again
 * if it lacks it. Later sends of the workspace wait behind it, in order.
 */
async function untilStored(delivery: Delivery, connection: WorkspaceConnection): Promise<'stored' | 'again'> {
  const { session, messageId } = delivery;
  const partIds = storedParts(delivery);
  const waits = [messageId, ...partIds].map((id) => whenMessageSeen(session, id));
  const told = Promise.all(waits.map((wait) => wait.seen)).then(() => true);
  const since = Date.now();
  const epoch = resets;
  try {
    for (let look = 0; ; look += 1) {
      if (await Promise.race([told, sleep(storeCheckMs(look)).then(() => false)])) return 'stored';
      if (epoch !== resets) return 'stored';
      try {
        if (await messageStored(connection, session, messageId, partIds)) return 'stored';
      } catch (error) {
        if (isUnansweredRequest(error)) return 'again';
        console.warn('[send] asking whether a prompt was stored', error);
      }
      if (Date.now() - since >= UNSTORED_REPOST_MS) {
        delivery.unstoredReposts += 1;
        // OpenCode keeps what it was posted twice once, but a prompt it drops each time is not posted for ever
        if (delivery.unstoredReposts > 2) {
          console.warn('[send] OpenCode accepted a prompt and has not written it', messageId);
          return 'stored';
        }
        return 'again';
      }
    }
  } finally {
    for (const wait of waits) wait.cancel();
  }
}

/** The ids and memories a prompt gets once, before its first post. */
function begin(item: QueuedSend, session: string): Delivery {
  const { text, content, commands, messageId, partIds } = item;
  const attachments = content.attachments ?? [];
  pendingSends.update(item.pending, { messageId });
  const slash = parseSlashCommand(text);
  if (slash) {
    const source = content.commandToken?.command?.source ?? commands.find((command) => command.name === slash.command)?.source;
    const record = { ...slash, ...(source ? { source } : {}) };
    appActions.rememberSlashCommandForMessage(session, messageId, record);
    appActions.rememberPendingSlashCommand(session, record);
  }
  // Remembered by name and type: preview URLs go with the composer's attachments.
  if (text.trim() || attachments.length)
    appActions.rememberLastSubmittedPrompt(session, { text: text.trim(), attachments: attachments.map(({ name, mimeType }) => ({ name, mimeType })) });
  return { item, session, messageId, partIds, posted: item.resumed === true, unstoredReposts: 0, slash };
}

type Outcome = 'accepted' | 'again' | Unsent;

/** One try: asks first whether an earlier post arrived, then posts (again, with the same ids). */
async function tryOnce(delivery: Delivery, connection: WorkspaceConnection): Promise<Outcome> {
  const { item, session } = delivery;
  if (delivery.posted) {
    let stored: boolean;
    try {
      stored = await messageStored(connection, session, delivery.messageId, storedParts(delivery));
    } catch {
      return 'again';
    }
    if (stored) {
      // Whether its reply is still under way decides Stop; the events tell the rest.
      accepted(delivery, connection, await sessionReplying(connection, session).catch(() => false));
      return 'accepted';
    }
  }
  const { text, content, agent, model, variant, deps } = item;
  // A slash command's post is answered only once its reply has ended; OpenCode
  // took it when the stream tells of its message, and the run shows from there.
  const { slash } = delivery;
  const arrival = slash && slash.command !== 'compact' ? whenMessageSeen(session, delivery.messageId) : null;
  try {
    const submitting = watchStatus(session, () =>
      submitComposerPrompt(
        connection,
        session,
        {
          text,
          attachments: (content.attachments ?? []).map(({ name, mimeType, file }) => ({ name, mimeType, file })),
          mode: 'prompt',
          messageId: delivery.messageId,
          partIds: delivery.partIds,
        },
        { agent: agent ?? undefined, model: model ?? undefined, variant: variant ?? undefined },
        { queryClient: deps.queryClient, onPost: () => void (delivery.posted = true) },
      ),
    );
    if (arrival) {
      let overtaken = false;
      const answered = submitting.then(() => false);
      // What the post answers after the message showed is the reply's, which the events show.
      answered.catch((error) => overtaken && console.warn('[send] slash command post', error));
      if (await Promise.race([answered, arrival.seen.then(() => true)])) {
        overtaken = true;
        accepted(delivery, connection, false);
        return 'accepted';
      }
    }
    const { reported } = await submitting;
    // OpenCode took the prompt: its reply exists. The event stream may have
    // told of it (even of its end) while the post was answered; then it knows better.
    accepted(delivery, connection, !reported);
    return 'accepted';
  } catch (error) {
    return isUnansweredRequest(error) ? 'again' : refusedUnsent(error);
  } finally {
    arrival?.cancel();
  }
}

/** Whether events of the session (a status) arrive while `during` runs. */
async function watchStatus<T>(session: string, during: () => Promise<T>): Promise<{ value: T; reported: boolean }> {
  let reported = false;
  const seen = () => {
    if (appStore.state.sessionStatusById[session] !== undefined) reported = true;
  };
  const subscription = appStore.subscribe(seen);
  try {
    return { value: await during(), reported };
  } finally {
    subscription.unsubscribe();
  }
}

function accepted(delivery: Delivery, connection: WorkspaceConnection, showRun: boolean): void {
  const { item, session } = delivery;
  const { agent, model, variant, workspaceId, deps } = item;
  // Still under way until its reply begins (set before it stops being sent,
  // so nothing waiting on it starts in between); a run the stream told has
  // ended already has nothing to wait for.
  if (showRun || appStore.state.sessionStatusById[session] !== undefined) promptsUnderWay.taken(workspaceId, session, delivery.messageId);
  pendingSends.update(item.pending, { state: 'accepted', note: null });
  if (showRun) {
    appActions.setActiveRunSessionId(session);
    appActions.setSessionStatus(session, 'running');
  }
  if (agent) rememberSessionAgent(workspaceId, session, agent);
  appActions.rememberComposerControls(session, { agent, modelRef: model ? formatModelRef(model) : null, variant });
  void deps.queryClient.invalidateQueries({ queryKey: sessionsQueryKey(connection) });
  void deps.queryClient.invalidateQueries({ queryKey: messagesQueryKey(connection, session) });
  // The new-thread page moves to its thread now that the thread holds a prompt;
  // only a page that shows the sent session moves to it, another stays.
  if (item.creation && !item.creation.done) showThread(item.creation, session, deps.navigate);
  else if (isComposerShowing(workspaceId, session)) deps.navigate(session);
}

const sameTarget = (item: QueuedSend, other: QueuedSend, session: string | null) =>
  other.workspaceId === item.workspaceId &&
  ((item.creation !== null && other.creation === item.creation) || (session !== null && (other.sessionId === session || other.creation?.session === session)));

/** Gives the send back, with every later one queued for the same thread: sent after it, they would arrive without it. */
function giveBack(item: QueuedSend, unsent: Unsent, session: string | null, delivery?: Delivery, connection?: WorkspaceConnection): void {
  const line = lines.get(item.workspaceId) ?? [];
  const later = line.filter((other) => sameTarget(item, other, session));
  for (const other of later) {
    line.splice(line.indexOf(other), 1);
    dropKeptSend(other.messageId);
  }
  handBack({ items: [item, ...later], creation: item.creation, unsent, session, connection, messageId: delivery?.messageId ?? null });
}

let resumed = false;

/**
 * Delivers the prompts an earlier page (before a reload, or the last run)
 * left on their way, once each and with their own ids, in the order they
 * were sent; OpenCode is asked first whether it holds one already. A prompt
 * whose files were not kept comes back as not sent. Runs once per page.
 */
export function resumeKeptSends(deps: SendDeps): void {
  if (resumed) return;
  resumed = true;
  const creations = new Map<string, Creation>();
  for (const kept of keptSends()) {
    const { workspaceId, sessionId, creationKey, messageId, partIds, text, agent, model, variant } = kept;
    const content = { ...kept.content, attachments: [] };
    if (kept.files.length) {
      pendingSends.add({ workspaceId, sessionId, creation: null, text, attachments: kept.files, state: 'unsent', note: KEPT_FILES_NOTE, messageId, content });
      dropKeptSend(messageId);
      continue;
    }
    let creation: Creation | null = null;
    if (!sessionId) {
      const key = creationKey ?? messageId;
      creation = creations.get(key) ?? resumedCreation(workspaceId, key);
      creations.set(key, creation);
    }
    const pending = pendingSends.add({ workspaceId, sessionId, creation: creation?.key ?? null, text, attachments: [], state: 'sending', note: ENGINE_WAITING_NOTE, messageId, content: null });
    void enqueueSend({ workspaceId, connection: null, sessionId, creation, pending, content, text, commands: [], agent, model, variant, deps, messageId, partIds, resumed: true });
  }
}

/** Why a prompt left on its way with files comes back: the files were not kept. */
export const KEPT_FILES_NOTE = '窗口重新打开前未发送，请重新添加附件';

/**
 * For tests: forgets every queued send, open creation and pending prompt (a
 * send still awaited holds nothing after); with `keepStored`, the prompts kept
 * in storage stay, as when the page is loaded again.
 */
export function resetSendStateForTests({ keepStored = false } = {}): void {
  resets += 1;
  lines.clear();
  draining.clear();
  resetNewThreadsForTests();
  pendingSends.reset();
  resumed = false;
  if (keepStored) return;
  try {
    window.localStorage.removeItem(KEPT_SENDS_KEY);
  } catch {
    // no storage in this test
  }
}
