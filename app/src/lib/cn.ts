// Class names: clsx joins the parts, tailwind-merge lets the last of
// conflicting utilities stand. A merge depends on its text alone, and the
// first one builds tailwind-merge's whole class table, which on a cold start
// was a good part of the time before the workbench's first frame. So the
// merges a start makes are kept in the page's storage, for this build only
// (the build's script address names it), and a later start answers those
// texts from them without building the table.
import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

export const CLASS_MERGES_KEY = 'tarnwell.class-merges.v1';
// Enough for every text the screens merge; texts made from changing values
// beyond it are merged each time instead of being kept.
const MOST_KEPT = 4_000;
// The kept merges are written this long after the last new one, so a burst of
// renders writes them once, and a window closed soon after its start has
// written them.
const WRITE_AFTER_MS = 500;

interface Kept {
  build: string;
  merges: Record<string, string>;
}

let merges: Map<string, string> | null = null;
// Off once the page's storage was wiped: nothing is written back into it.
let keeping = true;
let writeTimer: ReturnType<typeof setTimeout> | undefined;

function storage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

/** The build the kept merges belong to: this script's own address, which names its content. */
function currentBuild(): string {
  return import.meta.url;
}

function readKept(): Map<string, string> {
  try {
    const text = storage()?.getItem(CLASS_MERGES_KEY);
    if (!text) return new Map();
    const kept = JSON.parse(text) as Partial<Kept>;
    if (kept.build !== currentBuild() || !kept.merges || typeof kept.merges !== 'object') return new Map();
    const found = new Map<string, string>();
    for (const [input, output] of Object.entries(kept.merges)) {
      if (typeof output === 'string') found.set(input, output);
    }
    return found;
  } catch {
    return new Map();
  }
}

function writeKept(): void {
  writeTimer = undefined;
  if (!merges) return;
  const kept: Kept = { build: currentBuild(), merges: Object.fromEntries(merges) };
  try {
    storage()?.setItem(CLASS_MERGES_KEY, JSON.stringify(kept));
  } catch {
    // A full or missing storage costs the next start the table, nothing more.
  }
}

function merged(text: string): string {
  merges ??= readKept();
  const known = merges.get(text);
  if (known !== undefined) return known;
  const result = twMerge(text);
  if (keeping && merges.size < MOST_KEPT) {
    merges.set(text, result);
    if (writeTimer !== undefined) clearTimeout(writeTimer);
    writeTimer = setTimeout(writeKept, WRITE_AFTER_MS);
  }
  return result;
}

export function cn(...inputs: ClassValue[]): string {
  return merged(clsx(inputs));
}

/** Forgets the merges read or made in this page (tests: a fresh start). */
export function forgetClassMerges(): void {
  merges = null;
  keeping = true;
  if (writeTimer !== undefined) clearTimeout(writeTimer);
  writeTimer = undefined;
}

/** The page's storage is being wiped: no merge is written into it again. */
export function stopKeepingClassMerges(): void {
  forgetClassMerges();
  keeping = false;
}
