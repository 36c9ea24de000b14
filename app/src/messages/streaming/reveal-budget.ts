// How much of a streaming buffer one animation frame reveals: a few words
// (or CJK characters) per frame, more the longer the text has waited.

export interface RevealBudget {
  segments: number;
  chars: number;
}

const CJK = /[\u3040-\u30ff\u3400-\u9fff\uf900-\ufaff\uac00-\ud7af]/;

export const isCjkText = (text: string) => CJK.test(text);

// [minimum age in ms, CJK budget, other budget], oldest first.
const budgetTable: ReadonlyArray<[number, RevealBudget, RevealBudget]> = [
  [320, { segments: 5, chars: 12 }, { segments: 6, chars: 72 }],
  [220, { segments: 4, chars: 10 }, { segments: 5, chars: 54 }],
  [140, { segments: 3, chars: 8 }, { segments: 4, chars: 42 }],
  [70, { segments: 2, chars: 6 }, { segments: 3, chars: 30 }],
  [-Infinity, { segments: 1, chars: 4 }, { segments: 2, chars: 18 }],
];

export function revealBudget(cjk: boolean, ageMs: number): RevealBudget {
  const row = budgetTable.find(([minimum]) => ageMs >= minimum)!;
  return cjk ? row[1] : row[2];
}

export type Segmenter = (text: string, cjk: boolean) => string[];

/** Without a platform word segmenter: CJK by character, other text by word with its trailing blanks. */
export const fallbackSegmenter: Segmenter = (text, cjk) => (cjk ? Array.from(text) : (text.match(/\S+\s*|\s+/g) ?? []));

/** The platform's word segmenter when present ("zh" for CJK, "en" otherwise), else the fallback. */
export function platformSegmenter(): Segmenter {
  if (typeof Intl === 'undefined' || typeof Intl.Segmenter !== 'function') return fallbackSegmenter;
  const zh = new Intl.Segmenter('zh', { granularity: 'word' });
  const en = new Intl.Segmenter('en', { granularity: 'word' });
  return (text, cjk) => Array.from((cjk ? zh : en).segment(text), (entry) => entry.segment);
}

/** The text one frame reveals from the head of the buffer. */
export function takeRevealSlice(buffer: string, budget: RevealBudget, segment: Segmenter): string {
  // A segment crossing this prefix's end cannot fit the budget anyway, so the
  // prefix gives the same slice as the whole buffer at a bounded cost.
  const head = buffer.slice(0, budget.chars + 1);
  let taken = '';
  let count = 0;
  for (const piece of segment(head, isCjkText(head))) {
    if (!piece) continue;
    if (!taken && piece.length > budget.chars) return piece.slice(0, budget.chars);
    if (count >= budget.segments || (taken && taken.length + piece.length > budget.chars)) break;
    taken += piece;
    count += 1;
  }
  return taken || buffer.slice(0, budget.chars);
}
