// Even reveal of a streaming answer's text. One smoother per text block; it
// owns at most one pending frame request, and the host (a React hook next)
// feeds it every render's text and shows what `onChange` reports. Time and
// frames come from an injected clock, so it runs the same under a fake one.
//
// State: visible + buffered = source while smoothing; bufferedAt is when the
// buffer last went from empty to non-empty (0 when empty).
import { isCjkText, platformSegmenter, revealBudget, takeRevealSlice, type Segmenter } from './reveal-budget';

export interface FrameClock {
  now(): number;
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
}

export interface SmoothOptions {
  sourceKey: string;
  streaming: boolean;
}

export interface TextSmoother {
  /** Feeds the block's current text; returns the text to show now. */
  update(text: string, options: SmoothOptions): string;
  readonly visibleText: string;
  readonly bufferedText: string;
  /** Cancels the pending frame; call when the block goes away. */
  dispose(): void;
}

const SMALL_BURST_MAX = 24;
const isSmallBurst = (added: number) => added >= 1 && added <= SMALL_BURST_MAX;

export function createTextSmoother(clock: FrameClock, onChange: (text: string) => void = () => {}, segment: Segmenter = platformSegmenter()): TextSmoother {
  let visibleText = '';
  let sourceText = '';
  let bufferedText = '';
  let bufferedAt = 0;
  let activeSourceKey = '';
  let latchedSourceKey = '';
  let frame: number | null = null;

  const cancelFrame = () => {
    if (frame !== null) clock.cancelFrame(frame);
    frame = null;
  };
  const show = (text: string) => {
    if (text === visibleText) return;
    visibleText = text;
    onChange(text);
  };
  const reset = (text: string) => {
    cancelFrame();
    bufferedText = '';
    bufferedAt = 0;
    activeSourceKey = '';
    sourceText = text;
    show(text);
  };
  const scheduleFrame = () => {
    cancelFrame();
    frame = clock.requestFrame(onFrame);
  };
  function onFrame() {
    frame = null;
    if (!bufferedText) return;
    const budget = revealBudget(isCjkText(bufferedText), clock.now() - bufferedAt);
    const slice = takeRevealSlice(bufferedText, budget, segment);
    bufferedText = bufferedText.slice(slice.length);
    if (!bufferedText) bufferedAt = 0;
    show(visibleText + slice);
    if (bufferedText) scheduleFrame();
  }

  const extendsSource = (text: string) => text.length > sourceText.length && text.startsWith(sourceText);

  function update(text: string, { sourceKey, streaming }: SmoothOptions): string {
    if (streaming && sourceKey) latchedSourceKey = sourceKey;
    const smoothing = streaming || (sourceKey !== '' && sourceKey === latchedSourceKey && (bufferedText !== '' || extendsSource(text)));
    if (!smoothing) {
      reset(text);
    } else if (!sourceText || sourceKey !== activeSourceKey) {
      activeSourceKey = sourceKey;
      sourceText = text;
      const kept = text.startsWith(visibleText) ? visibleText : '';
      bufferedText = text.slice(kept.length);
      if (isSmallBurst(bufferedText.length)) {
        reset(text);
      } else {
        bufferedAt = bufferedText ? clock.now() : 0;
        show(kept);
        if (bufferedText) scheduleFrame();
      }
    } else if (text === sourceText) {
      if (!bufferedText) show(text);
    } else if (!text.startsWith(sourceText)) {
      reset(text);
    } else {
      const added = text.slice(sourceText.length);
      const wasEmpty = bufferedText === '';
      bufferedText += added;
      sourceText = text;
      if (!bufferedAt) bufferedAt = clock.now();
      if (wasEmpty && isSmallBurst(added.length)) {
        reset(text);
      } else {
        scheduleFrame();
      }
    }
    return visibleText;
  }

  return {
    update,
    get visibleText() {
      return visibleText;
    },
    get bufferedText() {
      return bufferedText;
    },
    dispose: cancelFrame,
  };
}
