import { memo, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { useSmoothStreamingText } from '@/messages/streaming/use-smooth-streaming-text';
import type { ImageRecord } from './image-record';
import { MARKDOWN_REDRAW_MS, mustRedrawNow, placePendingText } from './markdown-tail';
import { MessageResponse } from './message-response';

export interface StreamingTextBlockProps {
  text: string;
  streamKey: string;
  streaming: boolean;
  workspaceConfig?: WorkspaceConnection | null;
  onPreviewImage?(image: ImageRecord): void;
}

/**
 * The part of a streaming text drawn as markdown: the whole text when a line
 * ends or a new one begins, otherwise at most every MARKDOWN_REDRAW_MS.
 * Once the stream has ended it is the whole text.
 */
function useDrawnText(shown: string, streaming: boolean): string {
  const [drawn, setDrawn] = useState(shown);
  const latest = useRef(shown);
  latest.current = shown;
  const drawnAt = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  // Layout effect: a redraw that cannot wait is in the same paint as its text.
  useLayoutEffect(() => {
    if (!streaming || shown === drawn) return;
    if (mustRedrawNow(drawn, shown)) {
      cancel();
      drawnAt.current = performance.now();
      setDrawn(shown);
      return;
    }
    if (timer.current !== null) return;
    timer.current = setTimeout(
      () => {
        timer.current = null;
        drawnAt.current = performance.now();
        setDrawn(latest.current);
      },
      Math.max(0, MARKDOWN_REDRAW_MS - (performance.now() - drawnAt.current)),
    );
  }, [shown, drawn, streaming]);
  useEffect(() => {
    if (!streaming) cancel();
  }, [streaming]);
  useEffect(() => cancel, []);

  return streaming ? drawn : shown;
}

/** Shows `text` as plain text where the markdown under `root` ends; nothing when empty. */
function usePendingText(root: RefObject<HTMLDivElement | null>, text: string, drawn: string) {
  const node = useRef<Text | null>(null);
  // After every commit: the markdown may have been drawn again under it.
  useLayoutEffect(() => {
    const pending = node.current;
    if (!text || !root.current) {
      pending?.remove();
      return;
    }
    const current = pending ?? (node.current = document.createTextNode(''));
    if (current.data !== text) current.data = text;
    placePendingText(root.current, current, drawn);
  });
  useEffect(() => () => node.current?.remove(), []);
}

/** An answer's text, revealed evenly while it streams and drawn as markdown. */
export const StreamingTextBlock = memo(function StreamingTextBlock({ text, streamKey, streaming, workspaceConfig, onPreviewImage }: StreamingTextBlockProps) {
  const shown = useSmoothStreamingText(text, { sourceKey: streamKey, streaming });
  const drawn = useDrawnText(shown, streaming);
  const root = useRef<HTMLDivElement>(null);
  // Markdown drops the blanks at the end of the drawn text; the appended words bring them back.
  const kept = drawn.replace(/[ \t]+$/, '');
  usePendingText(root, shown.startsWith(kept) && shown !== drawn ? shown.slice(kept.length) : '', drawn);
  if (!shown.trim()) return null;
  return (
    <div ref={root} data-testid="message-text-block">
      <MessageResponse streaming={streaming} workspaceConfig={workspaceConfig} onPreviewImage={onPreviewImage}>
        {drawn}
      </MessageResponse>
    </div>
  );
});
