// The one notice of a failed engine start: its sentence, the core's text
// folded beneath it, and the way to the engine-source settings.
import { toast } from 'sonner';
import type { EngineFailure } from './engine-failure';

/** A second failure of the same start replaces the notice instead of stacking a copy. */
export const ENGINE_FAILURE_TOAST_ID = 'engine-start-failure';

export function showEngineFailure(failure: EngineFailure, openAdvanced?: () => void): void {
  toast.error(failure.summary, {
    id: ENGINE_FAILURE_TOAST_ID,
    duration: 12_000,
    description: (
      <details className="mt-1 text-xs" data-testid="engine-failure-detail">
        <summary className="cursor-pointer select-none">详细信息</summary>
        <pre className="mt-1 max-h-40 overflow-auto whitespace-pre-wrap break-all font-mono">{failure.detail}</pre>
      </details>
    ),
    action: failure.sourceFix && openAdvanced ? { label: '打开高级', onClick: openAdvanced } : undefined,
  });
}
