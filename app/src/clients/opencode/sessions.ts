// The OpenCode session record as the interface reads it.

export interface OpencodeSession {
  id: string;
  title?: string | null;
  slug?: string | null;
  parentID?: string | null;
  directory?: string | null;
  time?: { created?: number; updated?: number };
  [key: string]: unknown;
}
