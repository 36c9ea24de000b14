// The new-thread page opened on purpose ("新建会话") carries a mark in its
// history entry, so the workbench does not restore the workspace's last
// session over it, whenever the workspace's switch ends.
const mark = 'corvinaNewThread';

/** The history state of the new-thread page opened by "新建会话". */
export const newThreadPageState = (previous: object | undefined) => ({ ...previous, [mark]: true });

export function isNewThreadPageState(state: unknown): boolean {
  return Boolean(state && typeof state === 'object' && (state as Record<string, unknown>)[mark] === true);
}
