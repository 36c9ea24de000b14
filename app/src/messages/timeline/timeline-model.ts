// The timeline's model (each message's plan and part groups, the blocks the
// rows draw) kept from one message list to the next. A message whose object
// did not change keeps its plan, its groups and its block, so a streamed
// delta plans and groups only the message it touched, and every other block
// keeps its identity (their memoised rows skip the render). A delta that
// changes a message or two in place, each keeping the kind of block it makes,
// touches only those: the model takes the previous segments and blocks and
// replaces theirs, with no pass over the rest of the list. Pure: the caller
// hands back the state it got last time.
import { changedPlaces, noteInPlace } from '@/lib/map-changed';
import type { StreamPart } from '../../workspace/events/message-folds';
import { latestUnfinishedIndex, planMessage, runStatusFor, type MessagePlan, type PlanFlags, type RunStatus, type TimelineMessage } from './message-plans';
import { sameGroup } from './stable-blocks';
import { groupMessageParts, type PartGroup, type StepsGroup, type TimelineBlock } from './timeline-blocks';

type MessageBlock = Extract<TimelineBlock, { kind: 'message' }>;
type ClusterBlock = Extract<TimelineBlock, { kind: 'steps-cluster' }>;

/** What one message contributes: nothing, its own block, or step groups that join a cluster. */
export interface MessageSegment {
  message: TimelineMessage;
  /** Planned as the unfinished reply (footer tool calls, question suppressed). */
  latest: boolean;
  plan: MessagePlan;
  block: MessageBlock | null;
  stepGroups: StepsGroup[] | null;
}

export interface TimelineModelInput extends PlanFlags {
  messages: readonly TimelineMessage[];
  sessionId?: string | null;
  activeRunSessionId?: string | null;
}

export interface TimelineModelState {
  messages: readonly TimelineMessage[];
  flags: PlanFlags;
  segments: readonly MessageSegment[];
  blocks: readonly TimelineBlock[];
  /** Clusters by id, to keep one whose members did not change. */
  clusters: ReadonlyMap<string, ClusterBlock>;
  /** By segment: the index of the block it draws in (its own or its cluster), or -1. */
  blockAt: Int32Array;
  /** The index of the unfinished reply, or -1. */
  latestIndex: number;
  footerToolParts: StreamPart[];
  latestStreamingMessageId: string | null;
  runStatus: RunStatus | null;
}

const NO_PARTS: StreamPart[] = [];
const NO_CLUSTERS: ReadonlyMap<string, ClusterBlock> = new Map();

/** Groups of the new plan, each replaced by the same group of the message's previous segment when its content is unchanged. */
function reuseGroups(groups: PartGroup[], before: MessageSegment | undefined): PartGroup[] {
  const old = before?.block?.groups ?? before?.stepGroups;
  if (!old) return groups;
  let same = old.length === groups.length;
  const out = groups.map((group, i) => {
    const reused = old[i] && sameGroup(old[i], group) ? old[i] : group;
    same &&= reused === old[i];
    return reused;
  });
  return same ? (old as PartGroup[]) : out;
}

function segmentOf(message: TimelineMessage, latest: boolean, flags: PlanFlags, before: MessageSegment | undefined): MessageSegment {
  const plan = planMessage(message, latest, flags);
  const id = message.info.id;
  const groups = plan.inlineParts.length ? reuseGroups(groupMessageParts(plan.inlineParts, id), before) : [];
  const isUser = message.info.role === 'user';
  if (!groups.length) return { message, latest, plan, block: null, stepGroups: null };
  if (groups.every((group) => group.kind === 'steps')) return { message, latest, plan, block: null, stepGroups: groups as StepsGroup[] };
  const old = before?.block;
  const block = old && old.message === message && old.groups === groups ? old : { kind: 'message' as const, message, messageId: id, groups, isUser };
  return { message, latest, plan, block, stepGroups: null };
}

const sameFlags = (a: PlanFlags, b: PlanFlags) => a.showThinking === b.showThinking && a.suppressQuestion === b.suppressQuestion;

/**
 * The segments of the new list. A message at the same place as before is
 * checked by identity alone; when messages moved (earlier ones loaded, one
 * inserted or removed) the previous segments are found by message.
 */
function nextSegments(previous: TimelineModelState | null, messages: readonly TimelineMessage[], latestIndex: number, flags: PlanFlags): MessageSegment[] {
  const keep = previous && sameFlags(previous.flags, flags) ? previous : null;
  const before = previous?.segments ?? [];
  let byMessage: Map<TimelineMessage, MessageSegment> | null = null;
  let byId: Map<string, MessageSegment> | null = null;
  const segments = new Array<MessageSegment>(messages.length);
  for (let i = 0; i < messages.length; i++) {
    const message = messages[i];
    const latest = i === latestIndex;
    let seg: MessageSegment | undefined = before[i];
    if (!seg ? before.length > 0 : seg.message !== message && seg.message.info.id !== message.info.id) {
      byMessage ??= new Map(before.map((s) => [s.message, s]));
      seg = byMessage.get(message);
      if (!seg) {
        byId ??= new Map(before.map((s) => [s.message.info.id, s]));
        seg = byId.get(message.info.id);
      }
    }
    if (keep && seg && seg.message === message && seg.latest === latest) segments[i] = seg;
    // A new message, or a new version of one: its previous groups may be kept.
    else segments[i] = segmentOf(message, latest, flags, seg?.message.info.id === message.info.id ? seg : undefined);
  }
  return segments;
}

const sameList = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((item, i) => item === b[i]);

const clusterMembers = new WeakMap<ClusterBlock, readonly MessageSegment[]>();

/** A cluster of step-only messages; the previous cluster of the same id when its members are the same segments. */
function clusterOf(members: MessageSegment[], previous: ReadonlyMap<string, ClusterBlock>): ClusterBlock {
  const id = members[0].stepGroups![0].id;
  const old = previous.get(id);
  const oldMembers = old && clusterMembers.get(old);
  if (old && oldMembers && sameList(oldMembers, members)) return old;
  const anchorMessage = members[members.length - 1].message;
  const cluster: ClusterBlock = {
    kind: 'steps-cluster',
    id,
    messageIds: members.map((seg) => seg.message.info.id),
    anchorMessage,
    stepGroups: members.flatMap((seg) => seg.stepGroups ?? []),
    isUser: anchorMessage.info.role === 'user',
  };
  clusterMembers.set(cluster, members);
  return cluster;
}

type Assembled = Pick<TimelineModelState, 'segments' | 'blocks' | 'clusters' | 'blockAt'>;

function assembleBlocks(segments: readonly MessageSegment[], previous: TimelineModelState | null): Assembled {
  const blocks: TimelineBlock[] = [];
  const clusters = new Map<string, ClusterBlock>();
  const oldClusters = previous?.clusters ?? NO_CLUSTERS;
  const blockAt = new Int32Array(segments.length).fill(-1);
  let run: MessageSegment[] = [];
  const endRun = () => {
    if (!run.length) return;
    const cluster = clusterOf(run, oldClusters);
    clusters.set(cluster.id, cluster);
    blocks.push(cluster);
    run = [];
  };
  for (let i = 0; i < segments.length; i++) {
    const seg = segments[i];
    if (seg.stepGroups) {
      if (run.length && (run[0].message.info.role === 'user') !== (seg.message.info.role === 'user')) endRun();
      run.push(seg);
      // The cluster is pushed when its run ends: it takes the next free place.
      blockAt[i] = blocks.length;
    } else if (seg.block) {
      endRun();
      blockAt[i] = blocks.length;
      blocks.push(seg.block);
    }
  }
  endRun();
  const old = previous?.blocks;
  return { segments, blocks: old && sameList(old, blocks) ? old : blocks, clusters: clusters.size ? clusters : NO_CLUSTERS, blockAt };
}

/** Messages changed in one delta that the model replaces in place; more, and it builds the list again. */
const PATCH_LIMIT = 4;

/**
 * The previous segments and blocks with those of the messages that changed
 * in place replaced; null when the change is not of that kind (messages
 * added, removed or moved, or a message that now makes another kind of block
 * than before), which the full pass handles.
 */
function patchModel(previous: TimelineModelState, messages: readonly TimelineMessage[], latestIndex: number, flags: PlanFlags): Assembled | null {
  if (!sameFlags(previous.flags, flags) || previous.segments.length !== previous.messages.length) return null;
  const places = changedPlaces(previous.messages, messages, PATCH_LIMIT);
  if (!places) return null;
  // The unfinished reply moved: both messages are planned again (footer tool calls, the question).
  if (latestIndex !== previous.latestIndex) for (const at of [previous.latestIndex, latestIndex]) if (at >= 0 && !places.includes(at)) places.push(at);
  let segments: MessageSegment[] | null = null;
  let blocks: TimelineBlock[] | null = null;
  let clusters: Map<string, ClusterBlock> | null = null;
  const blocksAt: number[] = [];
  for (const i of places) {
    const old = (segments ?? previous.segments)[i];
    const message = messages[i];
    const latest = i === latestIndex;
    if (old.message === message && old.latest === latest) continue;
    if (old.message.info.id !== message.info.id || old.message.info.role !== message.info.role) return null;
    const seg = segmentOf(message, latest, flags, old);
    (segments ??= previous.segments.slice())[i] = seg;
    const at = previous.blockAt[i];
    if (old.block && seg.block) {
      if (seg.block !== old.block) {
        (blocks ??= previous.blocks.slice())[at] = seg.block;
        blocksAt.push(at);
      }
    } else if (old.stepGroups && seg.stepGroups) {
      const cluster = (blocks ?? previous.blocks)[at] as ClusterBlock;
      const members = clusterMembers.get(cluster);
      const k = members ? members.indexOf(old) : -1;
      if (!members || k < 0) return null;
      const next = clusterOf(members.map((member, j) => (j === k ? seg : member)), NO_CLUSTERS);
      if (next.id !== cluster.id) return null;
      (blocks ??= previous.blocks.slice())[at] = next;
      if (!blocksAt.includes(at)) blocksAt.push(at);
      (clusters ??= new Map(previous.clusters)).set(next.id, next);
    } else if (old.block || seg.block || old.stepGroups || seg.stepGroups) {
      return null;
    }
  }
  return {
    segments: segments ?? previous.segments,
    // The entries find the blocks that changed from this note, with no pass over the blocks.
    blocks: blocks ? noteInPlace(previous.blocks, blocks, blocksAt) : previous.blocks,
    clusters: clusters ?? previous.clusters,
    blockAt: previous.blockAt,
  };
}

/** The model of `input.messages`, sharing with `previous` everything that did not change. */
export function nextTimelineModel(previous: TimelineModelState | null, input: TimelineModelInput): TimelineModelState {
  const { messages } = input;
  const flags: PlanFlags = { showThinking: input.showThinking, suppressQuestion: input.suppressQuestion };
  const latestIndex = latestUnfinishedIndex(messages);
  const unchanged = previous && previous.messages === messages && sameFlags(previous.flags, flags);
  const assembled = unchanged
    ? previous
    : ((previous && patchModel(previous, messages, latestIndex, flags)) ?? assembleBlocks(nextSegments(previous, messages, latestIndex, flags), previous));
  const { segments, blocks, clusters, blockAt } = assembled;
  const latestPlan = latestIndex < 0 ? null : segments[latestIndex].plan;
  const footerToolParts = latestPlan?.footerToolParts.length ? latestPlan.footerToolParts : NO_PARTS;
  const runStatus = runStatusFor(latestPlan, { ...input, ...flags });
  const before = previous?.runStatus;
  return {
    messages,
    flags: unchanged ? previous.flags : flags,
    segments,
    blocks,
    clusters,
    blockAt,
    latestIndex,
    footerToolParts,
    latestStreamingMessageId: latestPlan?.message.info.id ?? null,
    runStatus: before && runStatus && before.label === runStatus.label && before.tone === runStatus.tone ? before : runStatus,
  };
}
