// A remark step for text people typed: every line break they wrote stays a
// line break, where markdown would join lines of one paragraph with a blank.
import type { Plugin } from 'unified';

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

function splitLines(node: MdNode): void {
  if (!node.children) return;
  const next: MdNode[] = [];
  for (const child of node.children) {
    if (child.type === 'text' && typeof child.value === 'string' && child.value.includes('\n')) {
      child.value.split(/\r?\n/).forEach((line, index) => {
        if (index > 0) next.push({ type: 'break' });
        if (line) next.push({ type: 'text', value: line });
      });
      continue;
    }
    splitLines(child);
    next.push(child);
  }
  node.children = next;
}

export const remarkHardBreaks: Plugin = () => (tree) => {
  splitLines(tree as MdNode);
};
