// A text edited in a text box (where every line ends in LF) written back with
// the line endings of the file it came from: lines the user left alone keep
// the ending they had, a changed line keeps the ending of the line it
// replaces, and new ones take the file's usual ending.

const BOM = '\ufeff';

interface Line {
  body: string;
  end: string; // '\r\n', '\n', '\r', or '' for the last line
}

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  const breaks = /\r\n|\n|\r/g;
  let from = 0;
  for (let found = breaks.exec(text); found; found = breaks.exec(text)) {
    lines.push({ body: text.slice(from, found.index), end: found[0] });
    from = found.index + found[0].length;
  }
  lines.push({ body: text.slice(from), end: '' });
  return lines;
}

function usualEnding(lines: Line[]): string {
  const counts = new Map<string, number>();
  for (const { end } of lines) if (end) counts.set(end, (counts.get(end) ?? 0) + 1);
  let best = '\n';
  let most = 0;
  for (const [end, count] of counts) if (count > most) [best, most] = [end, count];
  return best;
}

/**
 * Pairs [a index, b index] of equal lines along a shortest edit script
 * (Myers' algorithm); null when the two differ in more than `limit` lines.
 */
function equalLines(a: string[], b: string[], limit: number): Array<[number, number]> | null {
  const n = a.length;
  const m = b.length;
  const offset = n + m + 1;
  const v = new Int32Array(2 * offset + 1);
  const trace: Int32Array[] = [];
  for (let d = 0; d <= Math.min(n + m, limit); d += 1) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x += 1;
        y += 1;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) return backtrack(trace, n, m, offset);
    }
  }
  return null;
}

function backtrack(trace: Int32Array[], n: number, m: number, offset: number): Array<[number, number]> {
  const pairs: Array<[number, number]> = [];
  let [x, y] = [n, m];
  for (let d = trace.length - 1; d > 0; d -= 1) {
    const v = trace[d];
    const k = x - y;
    const prevK = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? k + 1 : k - 1;
    const prevX = v[offset + prevK];
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) pairs.push([--x, --y]);
    [x, y] = [prevX, prevY];
  }
  while (x > 0 && y > 0) pairs.push([--x, --y]);
  return pairs;
}

/** `edited` with the line endings and byte-order mark of `original`, the text it was edited from. */
export function withFileLineEndings(original: string, edited: string): string {
  const mark = original.startsWith(BOM) && !edited.startsWith(BOM) ? BOM : '';
  if (!/\r/.test(original)) return mark + edited;
  const before = splitLines(original);
  const after = splitLines(mark + edited);
  const usual = usualEnding(before);
  // Lines before the first change and after the last pair up as they stand;
  // between them the equal lines are found by a diff.
  const matched = new Array<number>(after.length).fill(-1);
  let head = 0;
  while (head < before.length && head < after.length && before[head].body === after[head].body) {
    matched[head] = head;
    head += 1;
  }
  let tail = 0;
  while (tail < before.length - head && tail < after.length - head && before[before.length - 1 - tail].body === after[after.length - 1 - tail].body) {
    matched[after.length - 1 - tail] = before.length - 1 - tail;
    tail += 1;
  }
  const a = before.slice(head, before.length - tail).map((line) => line.body);
  const b = after.slice(head, after.length - tail).map((line) => line.body);
  for (const [i, j] of equalLines(a, b, 4000) ?? []) matched[head + j] = head + i;
  // A changed line stands in for the line at the same place between the same
  // unchanged neighbours and keeps that line's ending; only lines beyond what
  // was there take the usual one.
  const nextMatched = new Array<number>(after.length + 1).fill(before.length);
  for (let index = after.length - 1; index >= 0; index -= 1) nextMatched[index] = matched[index] >= 0 ? matched[index] : nextMatched[index + 1];
  let previous = -1;
  let offset = 0;
  return after
    .map((line, index) => {
      if (matched[index] >= 0) {
        previous = matched[index];
        offset = 0;
      } else offset += 1;
      if (index === after.length - 1) return line.body;
      if (matched[index] >= 0) return line.body + (before[matched[index]].end || usual);
      const replaced = previous + offset;
      return line.body + (replaced < nextMatched[index] && before[replaced].end ? before[replaced].end : usual);
    })
    .join('');
}
