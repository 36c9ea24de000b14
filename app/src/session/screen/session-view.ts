// Derived values of the session screen: the messages it shows, whether it is
// still loading, its title and the controls read back from history.
import { messagesBefore, type SessionMessage } from '@/clients/prompts/messages';
import { parseModelRef, type ModelRef } from '@/clients/prompts/models';
import type { ComposerControls } from '@/core/store/app-store';
import { resolveSessionTitle } from '@/lib/session-title';

export const defaultPageSize = 120;
export const pageStep = 120;

/** Messages before the session's revert point, or all of them. */
export function visibleMessages<T extends SessionMessage>(messages: readonly T[], session: object | null | undefined): readonly T[] {
  const revert = (session as { revert?: { messageID?: unknown } | null } | null | undefined)?.revert;
  const point = typeof revert?.messageID === 'string' ? revert.messageID : null;
  return point ? messagesBefore(messages, point) : messages;
}

export interface LoadingInput {
  sessionId: string | null;
  messageCount: number;
  /** The page has messages but the command list is on its first load. */
  awaitingCommands: boolean;
  pagePending: boolean;
  pageFetching: boolean;
}

export function isSessionLoading({ sessionId, messageCount, awaitingCommands, pagePending, pageFetching }: LoadingInput): boolean {
  if (awaitingCommands) return true;
  if (!sessionId || messageCount > 0) return false;
  return pagePending || pageFetching;
}

/** Same key for as long as nothing about the load changes; null when not loading. */
export function syncKey(loading: boolean, sessionId: string | null, fetchStatus: string, messageCount: number): string | null {
  return loading ? [sessionId ?? 'draft', fetchStatus, messageCount].join(':') : null;
}

export function sessionScreenTitle(title: string | null | undefined, sessionId: string | null, loading: boolean): string {
  const fallbackTitle = !sessionId ? '新会话' : loading ? '正在同步对话' : '会话';
  return resolveSessionTitle({ title, defaultTitle: '新会话', fallbackTitle });
}

export function hasEarlierMessages(sessionId: string | null, query: string, messageCount: number, pageSize: number): boolean {
  return Boolean(sessionId) && query.trim() === '' && messageCount >= pageSize;
}

const text = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);

function modelRefOf(info: Record<string, unknown>): string | null {
  const nested = (info.model ?? null) as Record<string, unknown> | null;
  for (const source of [info, nested]) {
    const provider = text(source?.providerID);
    const model = text(source?.modelID);
    if (provider && model) return `${provider}/${model}`;
  }
  return null;
}

/** The newest agent and model named by the history; null when neither is found. */
export function controlsFromHistory(messages: readonly SessionMessage[]): Partial<ComposerControls> | null {
  let agent: string | null = null;
  let modelRef: string | null = null;
  for (let index = messages.length - 1; index >= 0 && (!agent || !modelRef); index -= 1) {
    const info = messages[index].info as Record<string, unknown>;
    agent ??= text(info.agent);
    modelRef ??= modelRefOf(info);
  }
  if (!agent && !modelRef) return null;
  return { ...(agent ? { agent } : {}), ...(modelRef ? { modelRef } : {}) };
}

export interface SendControls {
  agent?: string;
  model?: ModelRef;
  variant?: string;
}

/** The session's composer controls in the form the send path takes. */
export function sendControlsOf(controls: ComposerControls): SendControls {
  const agent = text(controls.agent);
  const model = parseModelRef(controls.modelRef);
  const variant = text(controls.variant);
  return { ...(agent ? { agent } : {}), ...(model ? { model } : {}), ...(variant ? { variant } : {}) };
}

/** The search counter: "<current> / <total>", "无匹配" or "输入后搜索". */
export function searchCounterText(query: string, matchIndex: number, total: number): string {
  if (!query.trim()) return '输入后搜索';
  if (total === 0) return '无匹配';
  return `${Math.min(matchIndex + 1, total)} / ${total}`;
}
