// Which links of a message may open and how they are shown in the
// confirmation dialog.
import { truncateText } from '@/lib/text';

const OPENABLE = /^(https?:|mailto:)/i;

/** Only web and mail links leave the application from a message. */
export function isMessageLinkOpenable(url: string): boolean {
  const trimmed = url.trim();
  if (!OPENABLE.test(trimmed)) return false;
  try {
    new URL(trimmed);
    return true;
  } catch {
    return false;
  }
}

export const displayedLink = (url: string) => truncateText(url, 160);
