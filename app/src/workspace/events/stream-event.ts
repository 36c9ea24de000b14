// OpenCode stream events as the workspace runtime folds them: one shape,
// {type, properties}, whatever envelope the server wrapped them in.

export interface StreamEvent {
  type: string;
  properties: unknown;
}

export type Props = Record<string, unknown>;

export const isRecord = (value: unknown): value is Props =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** The value when it is a string, else "". */
export const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The trimmed string, else "". */
export const trimmedText = (value: unknown): string => textOf(value).trim();

/**
 * Accepts a sync envelope {type "sync", name, data} (a trailing ".1" of the
 * name dropped), a plain {type, properties} or {payload: {type, properties}};
 * anything else is null.
 */
/** Our own event, queued after the status events of a catch-up: the run state is now the engine's. */
export const RUN_STATE_SYNCED = 'corvina.run-state.synced';

export function normalizeStreamEvent(item: unknown): StreamEvent | null {
  if (!isRecord(item)) return null;
  if (item.type === 'sync') {
    if (typeof item.name !== 'string' || !item.name || !isRecord(item.data)) return null;
    return { type: item.name.replace(/\.1$/, ''), properties: item.data };
  }
  if (typeof item.type === 'string' && item.type && 'properties' in item) {
    return { type: item.type, properties: item.properties };
  }
  const payload = item.payload;
  if (isRecord(payload) && typeof payload.type === 'string' && payload.type) {
    return { type: payload.type, properties: payload.properties };
  }
  return null;
}

/** The session an event belongs to: `sessionID`, else `info.sessionID`, else `part.sessionID`. */
export function eventSessionId(event: StreamEvent): string {
  const props = event.properties;
  if (!isRecord(props)) return '';
  const info = isRecord(props.info) ? props.info : {};
  const part = isRecord(props.part) ? props.part : {};
  return textOf(props.sessionID) || textOf(info.sessionID) || textOf(part.sessionID);
}
