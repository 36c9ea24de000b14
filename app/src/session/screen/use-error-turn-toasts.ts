import { useStore } from '@tanstack/react-store';
import { useEffect, useRef } from 'react';
import { toast } from 'sonner';

import type { SessionMessage } from '@/clients/prompts/messages';
import { appStore } from '@/core/store';
import type { ErrorTurn } from '@/core/store/app-store';
import { SEND_ERROR_KIND } from '@/session/composer/use-composer-send';
import { STREAM_ERROR_KIND } from '@/workspace/events/stream-sinks';

const noTurns: readonly ErrorTurn[] = [];
const ANNOUNCED_KINDS = new Set([STREAM_ERROR_KIND, SEND_ERROR_KIND]);

export function errorTurnToast(turn: ErrorTurn): { text: string; description: string } {
  const timeout = turn.kind === 'request-timeout';
  const text = turn.text?.trim() ? turn.text : timeout ? '请求超时，请稍后重试。' : '会话运行失败。';
  return { text, description: timeout ? '请求超时' : '会话错误' };
}

/** Announces each error turn of the shown session once, when it hangs after a shown message or after none. */
export function useErrorTurnToasts(sessionId: string | null, visible: readonly SessionMessage[]): void {
  const turns = useStore(appStore, (s) => (sessionId ? (s.sessionErrorTurnsById[sessionId] ?? noTurns) : noTurns));
  const announced = useRef<{ sessionId: string | null; ids: Set<string> }>({ sessionId, ids: new Set() });

  useEffect(() => {
    if (announced.current.sessionId !== sessionId) announced.current = { sessionId, ids: new Set() };
    if (!turns.length) return;
    const shown = new Set(visible.map((message) => message.info.id));
    const { ids } = announced.current;
    for (const turn of turns) {
      if (ids.has(turn.id) || (turn.afterMessageID && !shown.has(turn.afterMessageID))) continue;
      // Failures the stream or the send path already toasted when they happened.
      if (turn.kind && ANNOUNCED_KINDS.has(turn.kind)) continue;
      ids.add(turn.id);
      const { text, description } = errorTurnToast(turn);
      toast.error(text, { description });
    }
  }, [sessionId, turns, visible]);
}
