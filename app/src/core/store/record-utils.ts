// Small immutable helpers over id-keyed records: each returns the same object
// when nothing changes, so selectors keep their identity.

export function withEntry<T>(record: Record<string, T>, key: string, value: T): Record<string, T> {
  return record[key] === value ? record : { ...record, [key]: value };
}

export function withoutEntry<T>(record: Record<string, T>, key: string): Record<string, T> {
  if (!(key in record)) return record;
  const next = { ...record };
  delete next[key];
  return next;
}

export function filterEntries<T>(record: Record<string, T>, keep: (value: T, key: string) => boolean): Record<string, T> {
  let changed = false;
  const next: Record<string, T> = {};
  for (const [key, value] of Object.entries(record)) {
    if (keep(value, key)) next[key] = value;
    else changed = true;
  }
  return changed ? next : record;
}

export function emptyRecord<T>(record: Record<string, T>): Record<string, T> {
  return Object.keys(record).length === 0 ? record : {};
}
