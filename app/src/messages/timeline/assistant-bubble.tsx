import type { ReactNode } from 'react';

/** The left-aligned slot of assistant content that is not a message: cards and the run status. */
export function AssistantBubble({ children }: { children: ReactNode }) {
  return <div className="flex w-full max-w-[92%] min-w-0 flex-col items-start">{children}</div>;
}
