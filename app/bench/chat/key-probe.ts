// Keystroke latency: from the keydown's timestamp to the next painted frame,
// and to the frame that painted the last DOM change the key caused (the
// filtered matches and highlights), once the page has been quiet for a while.
import { nextPaint } from './frame-meter';

export interface KeyTiming {
  nextPaintMs: number;
  resultsPaintMs: number;
  mutations: number;
}

export function armKeyProbe(root: Node, quietMs = 250): Promise<KeyTiming> {
  return new Promise((resolve) => {
    let keyAt = -1;
    let firstPaint = -1;
    let lastPaint = -1;
    let lastChange = -1;
    let mutations = 0;
    const observer = new MutationObserver((records) => {
      if (keyAt < 0) return;
      mutations += records.length;
      lastChange = performance.now();
      void nextPaint().then((at) => (lastPaint = Math.max(lastPaint, at)));
    });
    observer.observe(root, { subtree: true, childList: true, characterData: true, attributes: true });
    const onKey = (event: KeyboardEvent) => {
      window.removeEventListener('keydown', onKey, true);
      keyAt = event.timeStamp;
      void nextPaint().then((at) => (firstPaint = at));
      const check = () => {
        const now = performance.now();
        if (firstPaint < 0 || now - Math.max(lastChange, keyAt) < quietMs || (lastChange > 0 && lastPaint < lastChange)) return void setTimeout(check, 20);
        observer.disconnect();
        resolve({ nextPaintMs: firstPaint - keyAt, resultsPaintMs: Math.max(firstPaint, lastPaint) - keyAt, mutations });
      };
      setTimeout(check, 20);
    };
    window.addEventListener('keydown', onKey, true);
  });
}
