// The words and pauses of a send that has to try again or give up.
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { errorMessageText } from '@/lib/redact';
import type { EngineAnswer } from '@/workspace/workbench/engine-answers';

/** A prompt sent while the engine was starting, given back because the engine never answered. */
export const ENGINE_SILENT_TOAST = '工作区引擎没有响应，消息已放回输入框。';
export const ENGINE_SILENT_NOTE = '工作区引擎没有响应';
/** Shown on a prompt that waits for its workspace's engine. */
export const ENGINE_WAITING_NOTE = '正在等待工作区引擎响应…';

/** Why a prompt was not sent: the note it carries, and the toast that says so. */
export interface Unsent {
  note: string;
  toast: string;
}

/** A prompt for which no engine is coming: `{ failed }` says why, null that none answered in time. */
export function unsentOf(answer: Exclude<EngineAnswer, WorkspaceConnection>): Unsent {
  if (answer && 'failed' in answer) return { note: answer.failed, toast: `消息未发送：${answer.failed}` };
  return { note: ENGINE_SILENT_NOTE, toast: ENGINE_SILENT_TOAST };
}

/** The message OpenCode's error shape ({ name, data: { message } }) carries, when the text is one. */
function openCodeMessage(text: string): string | null {
  if (!text.startsWith('{')) return null;
  try {
    const shape = JSON.parse(text) as { data?: { message?: unknown }; message?: unknown };
    const message = typeof shape?.data?.message === 'string' ? shape.data.message : shape?.message;
    return typeof message === 'string' && message.trim() ? message.trim() : null;
  } catch {
    return null;
  }
}

/** A prompt OpenCode refused (or that could not be made into a request), in the refusal's own words. */
export function refusedUnsent(error: unknown): Unsent {
  const raw = errorMessageText(error);
  const text = openCodeMessage(raw) ?? (raw || '发送失败。');
  return { note: text, toast: text };
}

/** The pause before the nth try: none before the first, then doubling from half a second up to 8 s. */
export const retryDelayMs = (attempt: number) => (attempt <= 0 ? 0 : Math.min(500 * 2 ** (attempt - 1), 8_000));

export const sleep = (ms: number) => (ms > 0 ? new Promise<void>((resolve) => setTimeout(resolve, ms)) : Promise.resolve());
