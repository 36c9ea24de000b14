// Failed replies shown in the chat where the reply would be: an assistant
// message that ended with an error, and the session's error turns (a failure
// reported by the event stream or by the send itself), each with what to do.
import type { ErrorTurn } from '@/core/store/app-store';
import { errorMessageText } from '@/lib/redact';
import type { TimelineMessage } from './message-plans';
import { blockKey } from './stable-blocks';
import type { TimelineBlock } from './timeline-blocks';

export interface ErrorNotice {
  id: string;
  /** A failure, or a reply the user stopped. */
  tone: 'error' | 'stopped';
  /** The message the notice follows; null: after the last message. */
  afterMessageID: string | null;
  text: string;
  hint: string;
  /** A prompt left without an answer: the user message to send again. */
  resend?: string;
}

/** What a prompt whose engine ended before it answered reads, in the place of its reply. */
export const NOT_ANSWERED_TEXT = '未得到回复';

type NotAnsweredInfo = { notAnswered?: { resend: string } };

/** A copy of the message's info marked as a prompt (or an empty reply) left without an answer; `resend` is the prompt. */
export function notAnsweredInfo<I extends object>(info: I, resend: string): I {
  return { ...info, notAnswered: { resend } };
}

const ABORTED = 'MessageAbortedError';

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object';

/** What the user can do about a failure, from its name and text. */
export function errorHint(text: string, name = ''): string {
  const lower = `${name} ${text}`.toLowerCase();
  if (/folder|directory|enoent|no such file|不存在/.test(lower)) return '工作区文件夹不存在：请恢复该文件夹，或在侧边栏移除此工作区后重新添加。';
  if (/providermodelnotfound|model not found|provider not found|modelnotfound|unknown model|no provider|not configured/.test(lower)) {
    return '所选模型不可用：请在输入框下方换一个模型，或在设置中连接它的提供方。';
  }
  if (/\b(401|403)\b|unauthori[sz]ed|forbidden|api key|apikey|authentication/.test(lower)) return '提供方拒绝了请求：请在设置中检查它的 API 密钥。';
  if (/timed out|timeout|econnrefused|network|fetch failed|unreachable/.test(lower)) return '连接中断：请检查工作区连接后重新发送。';
  return '可以在上一条消息上选择“重新发送消息”，或换一个模型再试。';
}

function wasStopped(message: TimelineMessage): boolean {
  const error = (message.info as { error?: unknown }).error;
  return message.info.role !== 'user' && isRecord(error) && error.name === ABORTED;
}

function messageError(message: TimelineMessage): { name: string; text: string } | null {
  if (message.info.role === 'user') return null;
  const error = (message.info as { error?: unknown }).error;
  if (!isRecord(error) || error.name === ABORTED) return null;
  const name = typeof error.name === 'string' ? error.name : '';
  return { name, text: errorMessageText(error) || name || '会话运行失败。' };
}

const NO_NOTICES: readonly ErrorNotice[] = [];

// By message info: the list is walked on every streamed delta, and only a new info can change a message's notice.
const noticeByInfo = new WeakMap<object, ErrorNotice | null>();

/** The notice a message's own failure or stop shows, or null; one object per message info. */
export function messageNotice(message: TimelineMessage): ErrorNotice | null {
  const known = noticeByInfo.get(message.info);
  if (known !== undefined) return known;
  let notice: ErrorNotice | null = null;
  const stopped = wasStopped(message);
  const failure = stopped ? null : messageError(message);
  const notAnswered = (message.info as NotAnsweredInfo).notAnswered;
  if (notAnswered)
    notice = { id: `not-answered:${message.info.id}`, tone: 'stopped', afterMessageID: message.info.id, text: NOT_ANSWERED_TEXT, hint: '', resend: notAnswered.resend };
  else if (stopped) notice = { id: `reply-stopped:${message.info.id}`, tone: 'stopped', afterMessageID: message.info.id, text: '已停止回复', hint: '' };
  else if (failure) notice = { id: `reply-error:${message.info.id}`, tone: 'error', afterMessageID: message.info.id, text: failure.text, hint: errorHint(failure.text, failure.name) };
  noticeByInfo.set(message.info, notice);
  return notice;
}

/**
 * The notices of a session: each errored assistant message, then the error
 * turns, each after the newest message of its time, unless an errored
 * assistant message at or after that place already tells it (the stream
 * reports the same failure the message records).
 */
export function buildErrorNotices(messages: readonly TimelineMessage[], turns: readonly ErrorTurn[]): readonly ErrorNotice[] {
  const notices: ErrorNotice[] = [];
  const erroredAt: number[] = [];
  for (let i = 0; i < messages.length; i++) {
    const notice = messageNotice(messages[i]);
    if (!notice) continue;
    if (notice.tone === 'error') erroredAt.push(i);
    notices.push(notice);
  }
  if (!turns.length) return notices.length ? notices : NO_NOTICES;
  const index = new Map(messages.map((message, i) => [message.info.id, i]));
  const createdAt = (message: TimelineMessage) => {
    const created = (message.info as { time?: { created?: unknown } }).time?.created;
    return typeof created === 'number' ? created : 0;
  };
  for (const turn of turns) {
    if (turn.kind === 'request-timeout') continue;
    // After the newest message that existed when it failed (the cache may not
    // have held the prompt yet when the failure was reported), or its own anchor.
    let anchor = turn.afterMessageID ? (index.get(turn.afterMessageID) ?? -1) : -1;
    messages.forEach((message, i) => {
      if (i > anchor && createdAt(message) <= turn.time) anchor = i;
    });
    if (erroredAt.some((i) => i >= anchor && anchor >= 0)) continue; // the reply itself tells it
    const text = turn.text.trim() || '会话运行失败。';
    notices.push({ id: turn.id, tone: 'error', afterMessageID: anchor >= 0 ? messages[anchor].info.id : null, text, hint: errorHint(text) });
  }
  return notices;
}

/**
 * Where each notice goes: after the block that holds its message, else after
 * the last block of an earlier message, else at the end ('end').
 */
const NOTHING_PLACED: ReadonlyMap<string, ErrorNotice[]> = new Map();

export function placeErrorNotices(blocks: readonly TimelineBlock[], messages: readonly TimelineMessage[], notices: readonly ErrorNotice[]): ReadonlyMap<string, ErrorNotice[]> {
  if (!notices.length) return NOTHING_PLACED;
  const placed = new Map<string, ErrorNotice[]>();
  const index = new Map(messages.map((message, i) => [message.info.id, i]));
  const lastIndexOf = (block: TimelineBlock) => Math.max(...(block.kind === 'message' ? [block.messageId] : block.messageIds).map((id) => index.get(id) ?? -1));
  const blockEnds = blocks.map((block) => ({ key: blockKey(block), end: lastIndexOf(block) }));
  for (const notice of notices) {
    const at = notice.afterMessageID ? index.get(notice.afterMessageID) : undefined;
    let key = 'end';
    if (at !== undefined && blockEnds.some((entry) => entry.end > at)) {
      key = [...blockEnds].reverse().find((entry) => entry.end <= at)?.key ?? 'start';
    }
    placed.set(key, [...(placed.get(key) ?? []), notice]);
  }
  return placed;
}
