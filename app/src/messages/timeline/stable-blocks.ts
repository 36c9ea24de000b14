// Keeps the identity of timeline blocks whose content did not change, so the
// memoised rows of the unchanged messages skip their render while one streams.
import type { PartGroup, StepsGroup, TimelineBlock } from './timeline-blocks';

const blockKey = (block: TimelineBlock) => (block.kind === 'message' ? `m:${block.messageId}` : `c:${block.id}`);

const sameList = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((item, i) => item === b[i]);

const sameSteps = (a: StepsGroup, b: StepsGroup) => a.id === b.id && a.mode === b.mode && sameList(a.parts, b.parts);

export function sameGroup(a: PartGroup, b: PartGroup): boolean {
  if (a.kind === 'steps' || b.kind === 'steps') return a.kind === 'steps' && b.kind === 'steps' && sameSteps(a, b);
  if (a.mode === 'grouped-text' || b.mode === 'grouped-text') return a.mode === b.mode && a.part.text === b.part.text;
  return a.part === b.part;
}

function sameBlock(a: TimelineBlock, b: TimelineBlock): boolean {
  if (a.kind === 'message' && b.kind === 'message') {
    return a.message === b.message && a.isUser === b.isUser && a.groups.length === b.groups.length && a.groups.every((g, i) => sameGroup(g, b.groups[i]));
  }
  if (a.kind === 'steps-cluster' && b.kind === 'steps-cluster') {
    return (
      a.anchorMessage === b.anchorMessage &&
      a.isUser === b.isUser &&
      sameList(a.messageIds, b.messageIds) &&
      a.stepGroups.length === b.stepGroups.length &&
      a.stepGroups.every((g, i) => sameSteps(g, b.stepGroups[i]))
    );
  }
  return false;
}

/** The new blocks, each replaced by its previous block of the same key when nothing in it changed. */
export function reuseUnchangedBlocks(previous: readonly TimelineBlock[], next: readonly TimelineBlock[]): TimelineBlock[] {
  const byKey = new Map(previous.map((block) => [blockKey(block), block]));
  return next.map((block) => {
    const before = byKey.get(blockKey(block));
    return before && sameBlock(before, block) ? before : block;
  });
}

export { blockKey };
