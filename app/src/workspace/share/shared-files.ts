// Rows of the share panel's artifact and inbox lists, from the server's items.
import { formatShortDateTime } from '@/lib/text';
import { formatBytes } from './share-fields';

export interface SharedFileRow {
  id: string;
  name: string;
  /** What the row and its download button call the file: the name, else the id. */
  label: string;
  title: string;
  path: string;
  meta: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
const time = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function sharedFileRows(items: unknown): SharedFileRow[] {
  if (!Array.isArray(items)) return [];
  return items.flatMap((item): SharedFileRow[] => {
    if (!item || typeof item !== 'object') return [];
    const record = item as Record<string, unknown>;
    const id = text(record.id);
    if (!id) return [];
    const name = text(record.name);
    const path = text(record.path);
    const size = typeof record.size === 'number' ? record.size : null;
    const type = text(record.contentType) || 'application/octet-stream';
    const when = formatShortDateTime(time(record.updatedAt) ?? time(record.createdAt));
    return [{ id, name, label: name || id, title: name || path || id, path: path || id, meta: `${formatBytes(size)} · ${type} · ${when}` }];
  });
}
