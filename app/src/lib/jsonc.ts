// JSON with comments and trailing commas (the format of OpenCode's
// configuration files): parsing, and edits of single members that keep every
// other byte of the text: comments, layout, line endings and a byte-order
// mark. New text follows the layout around it (one item a line with the
// neighbours' indentation and the file's line ending in a container written
// over several lines, "a, b" in one written on a line); a removed item takes
// its own comments and lines with it and leaves its neighbours' punctuation
// as written. Nesting deeper than the core allows is refused, so no walk here
// can run out of stack.

/** The deepest nesting read, as in the core: deeper text is refused, not walked. */
export const JSON_DEPTH_LIMIT = 512;

/** A text that is not one JSONC value, placed by line and column (counted from 1). */
export class JsoncError extends SyntaxError {
  constructor(
    readonly problem: string,
    readonly line: number,
    readonly column: number,
    readonly tooDeep = false,
  ) {
    super(`第 ${line} 行第 ${column} 列：${problem}`);
    this.name = 'JsoncError';
  }
}

interface Item {
  key: string | null; // objects: the decoded key; arrays: null
  start: number; // the key (objects) or the value (arrays)
  comma: number; // the comma after the item, or -1
  value: Node;
}

interface Node {
  kind: 'object' | 'array' | 'scalar';
  start: number; // the value's text is [start, end)
  end: number;
  items: Item[];
}

const BOM = '\ufeff';
const bomLength = (text: string) => (text.startsWith(BOM) ? 1 : 0);
const isSpace = (char: string | undefined) => char === ' ' || char === '\t' || char === '\n' || char === '\r';
const isBlank = (char: string | undefined) => char === ' ' || char === '\t' || char === '\r';
const LITERAL = /^(?:true|false|null|-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?)/;

class Scanner {
  index: number;
  depth = 0;
  constructor(readonly text: string) {
    this.index = bomLength(text);
  }

  fail(problem: string, tooDeep = false): never {
    const before = this.text.slice(0, this.index);
    const line = before.split('\n').length;
    throw new JsoncError(problem, line, this.index - (before.lastIndexOf('\n') + 1) + 1, tooDeep);
  }

  skip(): void {
    const text = this.text;
    for (;;) {
      const char = text[this.index];
      if (isSpace(char)) this.index += 1;
      else if (char === '/' && text[this.index + 1] === '/') {
        const end = text.indexOf('\n', this.index);
        this.index = end < 0 ? text.length : end;
      } else if (char === '/' && text[this.index + 1] === '*') {
        const end = text.indexOf('*/', this.index + 2);
        if (end < 0) this.fail('注释没有结束（缺少 */）。');
        this.index = end + 2;
      } else return;
    }
  }

  string(): string {
    const start = this.index;
    this.index += 1;
    while (this.index < this.text.length) {
      const char = this.text[this.index];
      if (char === '\\') this.index += 2;
      else if (char === '"') {
        this.index += 1;
        try {
          return JSON.parse(this.text.slice(start, this.index)) as string;
        } catch {
          this.index = start;
          return this.fail('字符串无效（含有未转义的控制字符或错误的转义）。');
        }
      } else if (char === '\n') break;
      else this.index += 1;
    }
    this.index = start;
    return this.fail('字符串没有结束。');
  }

  value(): Node {
    this.skip();
    const start = this.index;
    const char = this.text[this.index];
    if (char === '{' || char === '[') {
      if (++this.depth > JSON_DEPTH_LIMIT) this.fail(`嵌套超过 ${JSON_DEPTH_LIMIT} 层。`, true);
      const node = this.container(char === '{');
      this.depth -= 1;
      return node;
    }
    if (char === '"') {
      this.string();
      return { kind: 'scalar', start, end: this.index, items: [] };
    }
    if (char === undefined) this.fail('缺少值。');
    const literal = LITERAL.exec(this.text.slice(this.index, this.index + 64));
    if (!literal) this.fail('这里应是一个值。');
    this.index += literal[0].length;
    return { kind: 'scalar', start, end: this.index, items: [] };
  }

  container(object: boolean): Node {
    const start = this.index;
    const close = object ? '}' : ']';
    const items: Item[] = [];
    this.index += 1;
    for (;;) {
      this.skip();
      if (this.text[this.index] === close) {
        this.index += 1;
        return { kind: object ? 'object' : 'array', start, end: this.index, items };
      }
      const itemStart = this.index;
      let key: string | null = null;
      if (object) {
        if (this.text[this.index] !== '"') this.fail('这里应是带双引号的键。');
        key = this.string();
        this.skip();
        if (this.text[this.index] !== ':') this.fail('缺少冒号。');
        this.index += 1;
      }
      const value = this.value();
      this.skip();
      let comma = -1;
      if (this.text[this.index] === ',') comma = this.index++;
      else if (this.text[this.index] !== close) this.fail(`缺少逗号或 ${close}。`);
      items.push({ key, start: itemStart, comma, value });
    }
  }
}

function scan(text: string): Node {
  const scanner = new Scanner(text);
  const node = scanner.value();
  scanner.skip();
  if (scanner.index !== text.length) scanner.fail('值之后还有多余的内容。');
  return node;
}

function valueOf(text: string, node: Node): unknown {
  if (node.kind === 'array') return node.items.map((item) => valueOf(text, item.value));
  if (node.kind === 'scalar') return JSON.parse(text.slice(node.start, node.end));
  const out: Record<string, unknown> = {};
  // Defined, not assigned: a key such as "__proto__" is a member like any other.
  for (const item of node.items) Object.defineProperty(out, item.key!, { value: valueOf(text, item.value), enumerable: true, writable: true, configurable: true });
  return out;
}

const blankText = (text: string) => text.slice(bomLength(text)).trim() === '';

/** Reads comments and trailing commas too. Blank text reads as an empty object; a problem throws a `JsoncError`. */
export function parseJsonc(text: string): unknown {
  if (blankText(text)) return {};
  return valueOf(text, scan(text));
}

// Layout -------------------------------------------------------------------

const lineStart = (text: string, pos: number) => text.lastIndexOf('\n', pos - 1) + 1;
const lineEnd = (text: string, pos: number) => {
  const end = text.indexOf('\n', pos);
  return end < 0 ? text.length : end;
};
const only = (text: string, from: number, to: number, allowed: (char: string) => boolean) => {
  for (let i = from; i < to; i += 1) if (!allowed(text[i])) return false;
  return true;
};
const startsLine = (text: string, pos: number) => only(text, lineStart(text, pos), pos, isBlank);
const indentOf = (text: string, pos: number) => /^[ \t]*/.exec(text.slice(lineStart(text, pos)))![0];
const newlineOf = (text: string) => (text.includes('\r\n') ? '\r\n' : '\n');
const spansLines = (text: string, node: Node) => text.slice(node.start, node.end).includes('\n');

// One level of indentation as the container's items use it; two spaces when it shows none.
function indentUnit(text: string, container: Node): string {
  const outer = indentOf(text, container.start);
  for (const item of container.items) {
    if (!startsLine(text, item.start)) continue;
    const inner = indentOf(text, item.start);
    if (inner.length > outer.length && inner.startsWith(outer)) return inner.slice(outer.length);
  }
  return '  ';
}

interface Layout {
  multiline: boolean;
  indent: string; // of the line the value starts on
  unit: string;
  newline: string;
}

function render(value: unknown, layout: Layout): string {
  const json = JSON.stringify(value, null, layout.multiline ? layout.unit : undefined) ?? 'null';
  return layout.multiline ? json.split('\n').join(layout.newline + layout.indent) : json;
}

const itemText = (key: string | null, value: unknown, layout: Layout) => (key === null ? '' : `${JSON.stringify(key)}: `) + render(value, layout);

interface Edit {
  start: number;
  end: number;
  with: string;
}

// Applies edits that do not overlap.
function apply(text: string, edits: Edit[]): string {
  let out = text;
  for (const edit of [...edits].sort((a, b) => b.start - a.start)) out = out.slice(0, edit.start) + edit.with + out.slice(edit.end);
  return out;
}

/** `text` with a member (`key`) or an element (`key` null) added after the last item of `container`. */
function appendItem(text: string, container: Node, key: string | null, value: unknown): string {
  const close = container.end - 1;
  const newline = newlineOf(text);
  const unit = indentUnit(text, container);
  const closeOnOwnLine = lineStart(text, close) > container.start && startsLine(text, close);
  const inline: Layout = { multiline: false, indent: '', unit, newline };
  const at = lineStart(text, close);

  if (container.items.length === 0) {
    if (only(text, container.start + 1, close, isSpace)) {
      // An empty list, or an empty object within a document written on one
      // line, stays on one line; other empty objects open up.
      const wholeDocument = only(text, bomLength(text), container.start, isSpace) && only(text, container.end, text.length, isSpace);
      if (container.kind === 'array' || (!wholeDocument && !text.includes('\n'))) {
        return apply(text, [{ start: container.start + 1, end: close, with: itemText(key, value, inline) }]);
      }
      const outer = indentOf(text, container.start);
      const layout: Layout = { multiline: true, indent: outer + unit, unit, newline };
      return apply(text, [{ start: container.start + 1, end: close, with: newline + layout.indent + itemText(key, value, layout) + newline + outer }]);
    }
    if (closeOnOwnLine) {
      const layout: Layout = { multiline: true, indent: indentOf(text, close) + unit, unit, newline };
      return apply(text, [{ start: at, end: at, with: layout.indent + itemText(key, value, layout) + newline }]);
    }
    return apply(text, [{ start: close, end: close, with: ` ${itemText(key, value, inline)} ` }]);
  }

  const last = container.items[container.items.length - 1];
  const trailingComma = last.comma >= 0;
  const afterLast = trailingComma ? last.comma + 1 : last.value.end;
  if (closeOnOwnLine && at >= afterLast) {
    const indent = startsLine(text, last.start) ? indentOf(text, last.start) : indentOf(text, close) + unit;
    const layout: Layout = { multiline: true, indent, unit, newline };
    const edits: Edit[] = [{ start: at, end: at, with: indent + itemText(key, value, layout) + (trailingComma ? ',' : '') + newline }];
    if (!trailingComma) edits.push({ start: last.value.end, end: last.value.end, with: ',' });
    return apply(text, edits);
  }
  if (trailingComma) return apply(text, [{ start: afterLast, end: afterLast, with: ` ${itemText(key, value, inline)},` }]);
  return apply(text, [{ start: afterLast, end: afterLast, with: `, ${itemText(key, value, inline)}` }]);
}

// Where the comments right above the item starting the line `first` begin:
// each opening its own line, with no blank line between them and the item.
// A comment after the comma of the item before stays with that item.
function leadingCommentsStart(text: string, container: Node, index: number, first: number): number {
  const floor = index > 0 ? container.items[index - 1].comma + 1 : container.start + 1;
  if (first <= floor) return first;
  let start = first;
  for (;;) {
    if (start <= floor || text[start - 1] !== '\n') return start;
    const above = lineStart(text, start - 1);
    if (above < floor) return start;
    const line = text.slice(above, start - 1).replace(/\r$/, '').trim();
    const comment = line.startsWith('//') || (line.startsWith('/*') && line.endsWith('*/') && !line.slice(2, -2).includes('*/'));
    if (comment) {
      start = above;
      continue;
    }
    // The last line of a block comment over several lines: its first line.
    if (line.endsWith('*/') && !line.includes('/*')) {
      const open = text.lastIndexOf('/*', above);
      if (open < floor || !startsLine(text, open)) return start;
      start = lineStart(text, open);
      continue;
    }
    return start;
  }
}

// Past a comment that ends the line after `pos` (blanks before it allowed); `pos` when none does.
function pastTrailingComment(text: string, pos: number): number {
  let at = pos;
  while (text[at] === ' ' || text[at] === '\t') at += 1;
  if (text.startsWith('//', at)) return lineEnd(text, at);
  if (text.startsWith('/*', at)) {
    const close = text.indexOf('*/', at + 2);
    if (close >= 0 && !text.slice(at, close).includes('\n')) return close + 2;
  }
  return pos;
}

/** `text` without item `index` of `container`, its comma and, when it had its lines to itself, those lines and its own comments. */
function removeItem(text: string, container: Node, index: number): string {
  const item = container.items[index];
  let start = item.start;
  let end = item.comma >= 0 ? item.comma + 1 : item.value.end;
  const startsItsLine = startsLine(text, start);
  if (startsItsLine) {
    const past = pastTrailingComment(text, end);
    if (only(text, past, lineEnd(text, past), isBlank)) end = past;
  }
  const edits: Edit[] = [];
  if (item.comma < 0 && index > 0) {
    // The last item: the comma before it goes too, and with it the blank
    // between them when nothing else sits there.
    const before = container.items[index - 1].comma;
    if (only(text, before + 1, start, isSpace)) return apply(text, [{ start: before, end, with: '' }]);
    edits.push({ start: before, end: before + 1, with: '' });
  }
  const last = lineEnd(text, end);
  if (startsItsLine && only(text, end, last, isBlank)) {
    start = leadingCommentsStart(text, container, index, lineStart(text, start));
    end = last < text.length ? last + 1 : last;
  } else if (item.comma >= 0) {
    while (text[end] === ' ' || text[end] === '\t') end += 1;
  }
  edits.push({ start, end, with: '' });
  return apply(text, edits);
}

// The container holding the member at `path` and the member's index there (the last of a key given twice).
function memberAt(node: Node, path: readonly string[]): { container: Node; index: number } | null {
  let current = node;
  for (let i = 0; i < path.length; i += 1) {
    if (current.kind !== 'object') return null;
    let index = -1;
    current.items.forEach((item, at) => {
      if (item.key === path[i]) index = at;
    });
    if (index < 0) return null;
    if (i === path.length - 1) return { container: current, index };
    current = current.items[index].value;
  }
  return null;
}

/** The text without the member at `path` (every copy of a key given twice); unchanged when absent. */
export function removeJsoncMember(text: string, path: readonly string[]): string {
  if (blankText(text) || path.length === 0) return text;
  for (let found = memberAt(scan(text), path); found; found = memberAt(scan(text), path)) text = removeItem(text, found.container, found.index);
  return text;
}

/**
 * The text with the member at `path` set to `value`: replaced in place, or
 * added to the innermost object the path already reaches (with the objects
 * still missing around it).
 */
export function setJsoncMember(text: string, path: string | readonly string[], value: unknown): string {
  const keys = typeof path === 'string' ? [path] : [...path];
  if (keys.length === 0) throw new Error('A member path needs at least one key');
  const nest = (from: number) => keys.slice(from + 1).reduceRight<unknown>((inner, key) => ({ [key]: inner }), value);
  if (blankText(text)) return `${text.slice(0, bomLength(text))}{\n  ${JSON.stringify(keys[0])}: ${JSON.stringify(nest(0), null, 2).replace(/\n/g, '\n  ')}\n}\n`;
  let node = scan(text);
  if (node.kind !== 'object') throw new SyntaxError('The configuration is not an object');
  for (let depth = 0; ; depth += 1) {
    const found = memberAt(node, [keys[depth]]);
    const existing = found ? node.items[found.index] : null;
    if (existing && depth < keys.length - 1 && existing.value.kind === 'object') {
      node = existing.value;
      continue;
    }
    if (!existing) return appendItem(text, node, keys[depth], nest(depth));
    const layout: Layout = { multiline: spansLines(text, node), indent: indentOf(text, existing.start), unit: indentUnit(text, node), newline: newlineOf(text) };
    return apply(text, [{ start: existing.value.start, end: existing.value.end, with: render(nest(depth), layout) }]);
  }
}

/** The text with `value` added at the end of the list at `path`; the list's items, comments and layout keep their bytes. */
export function appendJsoncArrayItem(text: string, path: string | readonly string[], value: unknown): string {
  const keys = typeof path === 'string' ? [path] : [...path];
  const found = blankText(text) ? null : memberAt(scan(text), keys);
  const list = found?.container.items[found.index].value;
  if (!list || list.kind !== 'array') throw new Error(`${keys.join('.')} is not a list`);
  return appendItem(text, list, null, value);
}

// The list at `path` in the text, or null when the path reaches no list.
function listAt(text: string, keys: readonly string[]): Node | null {
  const found = blankText(text) ? null : memberAt(scan(text), keys);
  const list = found?.container.items[found.index].value;
  return list && list.kind === 'array' ? list : null;
}

/**
 * The text with the list at `path` holding `values`: an element that differs
 * is replaced where it stands, elements past the new end are removed and new
 * ones appended, so that the list's comments, trailing comma and untouched
 * elements keep their bytes. Where the path reaches no list the member is set
 * as `setJsoncMember` sets it.
 */
export function setJsoncList(text: string, path: string | readonly string[], values: readonly unknown[]): string {
  const keys = typeof path === 'string' ? [path] : [...path];
  const list = listAt(text, keys);
  if (!list) return setJsoncMember(text, keys, values);
  const unit = indentUnit(text, list);
  const newline = newlineOf(text);
  const edits: Edit[] = [];
  list.items.slice(0, values.length).forEach((item, index) => {
    const now = values[index];
    if (JSON.stringify(parseJsonc(text.slice(item.value.start, item.value.end))) === JSON.stringify(now)) return;
    const layout: Layout = { multiline: spansLines(text, item.value), indent: indentOf(text, item.start), unit, newline };
    edits.push({ start: item.value.start, end: item.value.end, with: render(now, layout) });
  });
  let out = apply(text, edits);
  for (let index = list.items.length - 1; index >= values.length; index -= 1) out = removeItem(out, listAt(out, keys)!, index);
  for (const value of values.slice(list.items.length)) out = appendItem(out, listAt(out, keys)!, null, value);
  return out;
}

/**
 * `current` with the top-level member `key` put back where it stood in
 * `opened` (an earlier text of the same file that held it, `current` holding
 * it no more): its own comments above it and after it come back with it, on
 * its own lines, after the nearest member that stood before it and is still
 * there (first in the object when none is), its value set to `value`.
 * Null when that cannot be done so (the member is not in `opened`, is in
 * `current`, or does not have its lines to itself): the caller then sets it
 * as `setJsoncMember` does.
 */
export function restoreJsoncMember(opened: string, current: string, key: string, value: unknown): string | null {
  if (blankText(opened) || blankText(current)) return null;
  const then = scan(opened);
  const now = scan(current);
  if (then.kind !== 'object' || now.kind !== 'object' || now.items.length === 0 || memberAt(now, [key])) return null;
  const index = memberAt(then, [key])?.index ?? -1;
  if (index < 0) return null;
  const item = then.items[index];
  if (!startsLine(opened, item.start)) return null;
  const afterItem = item.comma >= 0 ? item.comma + 1 : item.value.end;
  const end = pastTrailingComment(opened, afterItem);
  if (!only(opened, end, lineEnd(opened, end), isBlank)) return null;
  const newline = newlineOf(current);
  const layout: Layout = { multiline: spansLines(opened, item.value), indent: indentOf(opened, item.start), unit: indentUnit(opened, then), newline };
  const oldValue = opened.slice(item.value.start, item.value.end);
  // The value as it was written when it is the same value.
  const valueText = JSON.stringify(valueOf(opened, item.value)) === JSON.stringify(value) ? oldValue.replace(/\r?\n/g, newline) : render(value, layout);
  const head = opened.slice(leadingCommentsStart(opened, then, index, lineStart(opened, item.start)), item.value.start).replace(/\r?\n/g, newline);
  const tail = opened.slice(afterItem, end).replace(/\r$/, '');
  const member = (comma: boolean) => head + valueText + (comma ? ',' : '') + tail + newline;

  // After the nearest earlier member still in the file.
  for (let before = index - 1; before >= 0; before -= 1) {
    const found = memberAt(now, [then.items[before].key!]);
    if (!found) continue;
    const previous = now.items[found.index];
    const after = pastTrailingComment(current, previous.comma >= 0 ? previous.comma + 1 : previous.value.end);
    const lineAfter = lineEnd(current, after);
    if (!only(current, after, lineAfter, isBlank) || lineAfter >= current.length) return null;
    const edits: Edit[] = [{ start: lineAfter + 1, end: lineAfter + 1, with: member(previous.comma >= 0) }];
    if (previous.comma < 0) edits.push({ start: previous.value.end, end: previous.value.end, with: ',' });
    return apply(current, edits);
  }
  // First in the object: on the line after its opening brace.
  const braceLine = lineEnd(current, now.start);
  if (!only(current, now.start + 1, braceLine, isBlank) || braceLine >= current.length) return null;
  return apply(current, [{ start: braceLine + 1, end: braceLine + 1, with: member(true) }]);
}
