// Row renders seen by the bench page's <Profiler> wrappers, by row id.
import type { ProfilerOnRenderCallback } from 'react';

const counts = new Map<string, { renders: number; ms: number }>();
let recording = false;

export const onRowRender: ProfilerOnRenderCallback = (id, _phase, actualDuration) => {
  if (!recording) return;
  const entry = counts.get(id) ?? { renders: 0, ms: 0 };
  entry.renders += 1;
  entry.ms += actualDuration;
  counts.set(id, entry);
};

export function recordRowRenders(on: boolean) {
  if (on) counts.clear();
  recording = on;
}

export const rowRenders = () => [...counts].map(([id, entry]) => ({ id, ...entry })).sort((a, b) => b.renders - a.renders);

/** Commit durations of the whole list, from a <Profiler> around it. */
export const listCommits: number[] = [];
/** The list's first commits (page clock), recorded or not: when React began rendering each and when it committed. */
export const firstListCommits: { phase: string; startTime: number; commitTime: number; actualDuration: number }[] = [];
export const onListRender: ProfilerOnRenderCallback = (_id, phase, actualDuration, _baseDuration, startTime, commitTime) => {
  if (firstListCommits.length < 12) firstListCommits.push({ phase, startTime, commitTime, actualDuration });
  if (recording) listCommits.push(actualDuration);
};
