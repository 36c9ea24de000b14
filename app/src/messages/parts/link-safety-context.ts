import { createContext, useContext } from 'react';

export interface LinkSafety {
  /** Asks before a message link opens. */
  confirmLink(url: string): void;
}

export const LinkSafetyContext = createContext<LinkSafety | null>(null);

export function useLinkSafety(): LinkSafety {
  const safety = useContext(LinkSafetyContext);
  if (!safety) throw new Error('LinkSafetyProvider is missing');
  return safety;
}
