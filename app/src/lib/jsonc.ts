// JSON with comments and trailing commas (the format of OpenCode's
// configuration files): parsing, and edits of single members that keep every
// other byte of the text, comments included.

interface Member {
  key: string;
  start: number; // first character of the key
  end: number; // just after the value
  value: Node;
}

interface Node {
  start: number;
  end: number;
  members?: Member[]; // objects only
  items?: Node[]; // arrays only
}

class Scanner {
  index = 0;
  constructor(readonly text: string) {}

  fail(message: string): never {
    throw new SyntaxError(`${message} at position ${this.index}`);
  }

  skip(): void {
    const text = this.text;
    for (;;) {
      const char = text[this.index];
      if (char === ' ' || char === '\t' || char === '\n' || char === '\r' || char === '\ufeff') this.index += 1;
      else if (char === '/' && text[this.index + 1] === '/') {
        const end = text.indexOf('\n', this.index);
        this.index = end < 0 ? text.length : end + 1;
      } else if (char === '/' && text[this.index + 1] === '*') {
        const end = text.indexOf('*/', this.index + 2);
        if (end < 0) this.fail('Unterminated comment');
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
        return JSON.parse(this.text.slice(start, this.index)) as string;
      } else this.index += 1;
    }
    return this.fail('Unterminated string');
  }

  value(): Node {
    this.skip();
    const start = this.index;
    const char = this.text[this.index];
    if (char === '{') return this.object();
    if (char === '[') {
      const items: Node[] = [];
      this.index += 1;
      this.skip();
      while (this.text[this.index] !== ']') {
        items.push(this.value());
        this.skip();
        if (this.text[this.index] === ',') {
          this.index += 1;
          this.skip();
        } else if (this.text[this.index] !== ']') this.fail('Expected , or ]');
      }
      this.index += 1;
      return { start, end: this.index, items };
    }
    if (char === '"') {
      this.string();
      return { start, end: this.index };
    }
    const literal = /^(?:true|false|null|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)/.exec(this.text.slice(this.index, this.index + 64));
    if (!literal) this.fail('Unexpected token');
    this.index += literal[0].length;
    return { start, end: this.index };
  }

  object(): Node {
    const start = this.index;
    const members: Member[] = [];
    this.index += 1;
    this.skip();
    while (this.text[this.index] !== '}') {
      if (this.text[this.index] !== '"') this.fail('Expected a key');
      const keyStart = this.index;
      const key = this.string();
      this.skip();
      if (this.text[this.index] !== ':') this.fail('Expected :');
      this.index += 1;
      const value = this.value();
      members.push({ key, start: keyStart, end: value.end, value });
      this.skip();
      if (this.text[this.index] === ',') {
        this.index += 1;
        this.skip();
      } else if (this.text[this.index] !== '}') this.fail('Expected , or }');
    }
    this.index += 1;
    return { start, end: this.index, members };
  }
}

function root(text: string): Node {
  const scanner = new Scanner(text);
  const node = scanner.value();
  scanner.skip();
  if (scanner.index !== text.length) scanner.fail('Unexpected content after the value');
  return node;
}

/** Strips comments and trailing commas, then parses. Blank text reads as an empty object. */
export function parseJsonc(text: string): unknown {
  if (!text.trim()) return {};
  const node = root(text);
  let out = '';
  const scanner = new Scanner(text);
  // Rebuild the value's text without comments and trailing commas.
  let index = node.start;
  while (index < node.end) {
    const char = text[index];
    if (char === '"') {
      scanner.index = index;
      scanner.string();
      out += text.slice(index, scanner.index);
      index = scanner.index;
    } else if (char === '/' && (text[index + 1] === '/' || text[index + 1] === '*')) {
      scanner.index = index;
      scanner.skip();
      index = scanner.index;
    } else if (char === ',') {
      scanner.index = index + 1;
      scanner.skip();
      const next = text[scanner.index];
      if (next !== '}' && next !== ']') out += ',';
      index += 1;
    } else {
      out += char;
      index += 1;
    }
  }
  return JSON.parse(out);
}

function memberAt(node: Node, path: readonly string[]): { parent: Node; member: Member } | null {
  let current = node;
  for (let i = 0; i < path.length; i += 1) {
    const member = current.members?.find((item) => item.key === path[i]);
    if (!member) return null;
    if (i === path.length - 1) return { parent: current, member };
    current = member.value;
  }
  return null;
}

/** The text without the member at `path` (its separating comma too); unchanged when absent. */
export function removeJsoncMember(text: string, path: readonly string[]): string {
  if (!text.trim() || path.length === 0) return text;
  const found = memberAt(root(text), path);
  if (!found) return text;
  const { parent, member } = found;
  const members = parent.members!;
  const position = members.indexOf(member);
  const scanner = new Scanner(text);
  if (position < members.length - 1) {
    // Remove up to the next member's start, keeping its leading whitespace line.
    return text.slice(0, member.start) + text.slice(members[position + 1].start);
  }
  if (position > 0) {
    // Last member: remove from just after the previous value.
    const previousEnd = members[position - 1].end;
    scanner.index = member.end;
    scanner.skip();
    const after = text[scanner.index] === ',' ? scanner.index + 1 : member.end;
    return text.slice(0, previousEnd) + text.slice(after);
  }
  // The only member.
  scanner.index = member.end;
  scanner.skip();
  const after = text[scanner.index] === ',' ? scanner.index + 1 : member.end;
  return text.slice(0, member.start) + text.slice(after);
}

// The white space a line starts with, when `at` is the first thing on its line.
function indentBefore(text: string, at: number): string | null {
  const lineStart = text.lastIndexOf('\n', at - 1) + 1;
  const lead = text.slice(lineStart, at);
  return /^[ \t]*$/.test(lead) ? lead : null;
}

/**
 * The text with the member at `path` set to `value`: replaced in place, or
 * added to the innermost object the path already reaches (with the objects
 * still missing around it). Everything else keeps its bytes; a one-line
 * object gets the new member on its line.
 */
export function setJsoncMember(text: string, path: string | readonly string[], value: unknown): string {
  const keys = typeof path === 'string' ? [path] : [...path];
  if (keys.length === 0) throw new Error('A member path needs at least one key');
  const nest = (from: number) => keys.slice(from + 1).reduceRight<unknown>((inner, key) => ({ [key]: inner }), value);
  if (!text.trim()) return `{\n  ${JSON.stringify(keys[0])}: ${JSON.stringify(nest(0), null, 2).replace(/\n/g, '\n  ')}\n}\n`;
  let node = root(text);
  if (!node.members) throw new SyntaxError('The configuration is not an object');
  let outerIndent = '';
  for (let depth = 0; ; depth += 1) {
    const members = node.members!;
    const existing = members.find((member) => member.key === keys[depth]);
    if (existing && depth < keys.length - 1 && existing.value.members) {
      outerIndent = indentBefore(text, existing.start) ?? `${outerIndent}  `;
      node = existing.value;
      continue;
    }
    const oneLine = !text.slice(node.start, node.end).includes('\n');
    const indent = (members.length > 0 ? indentBefore(text, members[0].start) : null) ?? `${depth === 0 ? '' : outerIndent}  `;
    const json = oneLine ? JSON.stringify(nest(depth)) : JSON.stringify(nest(depth), null, 2).replace(/\n/g, `\n${indent}`);
    if (existing) return text.slice(0, existing.value.start) + json + text.slice(existing.value.end);
    const entry = `${JSON.stringify(keys[depth])}: ${json}`;
    const last = members[members.length - 1];
    if (!last) {
      const inner = text.slice(node.start + 1, node.end - 1);
      const kept = inner.trim() ? inner.replace(/\s+$/, '') : '';
      const body = oneLine ? `${kept} ${entry} ` : `${kept}\n${indent}${entry}\n${depth === 0 ? '' : outerIndent}`;
      return `${text.slice(0, node.start)}{${body}}${text.slice(node.end)}`;
    }
    const scanner = new Scanner(text);
    scanner.index = last.end;
    scanner.skip();
    const hasComma = text[scanner.index] === ',';
    const insertAt = hasComma ? scanner.index + 1 : last.end;
    const separator = oneLine ? ' ' : `\n${indent}`;
    return `${text.slice(0, insertAt)}${hasComma ? '' : ','}${separator}${entry}${text.slice(insertAt)}`;
  }
}

// Where the line of `from` ends when only white space, one comma and comments
// follow it there: the index of its line break, and whether the comma was
// passed. Null when something else follows on the line.
function lineTail(text: string, from: number): { at: number; comma: boolean } | null {
  let index = from;
  let comma = false;
  for (;;) {
    const char = text[index];
    if (char === ' ' || char === '\t') index += 1;
    else if (char === ',' && !comma) {
      comma = true;
      index += 1;
    } else if (char === '/' && text[index + 1] === '*') {
      const end = text.indexOf('*/', index + 2);
      if (end < 0 || text.slice(index, end).includes('\n')) return null;
      index = end + 2;
    } else if (char === '/' && text[index + 1] === '/') {
      const end = text.indexOf('\n', index);
      return { at: end < 0 ? text.length : text[end - 1] === '\r' ? end - 1 : end, comma };
    } else if (char === '\n' || (char === '\r' && text[index + 1] === '\n')) return { at: index, comma };
    else return null;
  }
}

/**
 * The text with `value` added at the end of the list at `path`. The list's
 * items, the comments among them and everything around them keep their
 * bytes; a list written one item a line gets the new item on a line of its
 * own (with a trailing comma when the last item had one).
 */
export function appendJsoncArrayItem(text: string, path: string | readonly string[], value: unknown): string {
  const keys = typeof path === 'string' ? [path] : [...path];
  const found = text.trim() ? memberAt(root(text), keys) : null;
  const list = found?.member.value;
  if (!list?.items) throw new Error(`${keys.join('.')} is not a list`);
  const json = JSON.stringify(value);
  const newline = text.includes('\r\n') ? '\r\n' : '\n';
  const memberIndent = indentBefore(text, found!.member.start) ?? '';
  const last = list.items[list.items.length - 1];
  if (!last) {
    const inner = text.slice(list.start + 1, list.end - 1);
    if (!inner.trim()) return `${text.slice(0, list.start)}[${json}]${text.slice(list.end)}`;
    // Only comments inside: the item goes after them.
    const contentStart = list.start + 1 + (inner.length - inner.trimStart().length);
    const contentEnd = list.start + 1 + inner.trimEnd().length;
    const separator = inner.includes('\n') ? `${newline}${indentBefore(text, contentStart) ?? `${memberIndent}  `}` : ' ';
    return `${text.slice(0, contentEnd)}${separator}${json}${text.slice(contentEnd)}`;
  }
  const lastIndent = indentBefore(text, last.start);
  const tail = lastIndent === null ? null : lineTail(text, last.end);
  if (lastIndent !== null && tail) {
    if (tail.comma) return `${text.slice(0, tail.at)}${newline}${lastIndent}${json},${text.slice(tail.at)}`;
    return `${text.slice(0, last.end)},${text.slice(last.end, tail.at)}${newline}${lastIndent}${json}${text.slice(tail.at)}`;
  }
  return `${text.slice(0, last.end)}, ${json}${text.slice(last.end)}`;
}
