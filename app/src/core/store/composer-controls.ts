import { emptyComposerControls, type ComposerControls } from './app-store';

const KEYS = ['agent', 'modelRef', 'variant'] as const;

export function normalizeControlValue(value: unknown): string | null {
  return typeof value === 'string' && value.trim() ? value.trim() : null;
}

export function sameControls(a: ComposerControls, b: ComposerControls): boolean {
  return a.agent === b.agent && a.modelRef === b.modelRef && a.variant === b.variant;
}

export function mergeComposerControls(base: ComposerControls, patch: Partial<ComposerControls>): ComposerControls {
  const next = { ...base };
  for (const key of KEYS) {
    if (key in patch) next[key] = normalizeControlValue(patch[key]);
  }
  return sameControls(next, base) ? base : next;
}

export function fillComposerControls(current: ComposerControls, incoming: Partial<ComposerControls>): ComposerControls {
  const normalized = mergeComposerControls(emptyComposerControls, incoming);
  const next = {
    agent: current.agent ?? normalized.agent,
    modelRef: current.modelRef ?? normalized.modelRef,
    variant: current.variant ?? normalized.variant,
  };
  return sameControls(next, current) ? current : next;
}
