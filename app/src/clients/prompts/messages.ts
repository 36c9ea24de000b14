// Helpers over OpenCode message records: roles, reusable parts for resending,
// slash-command annotation of user turns, and message search.
import { stringifyRedacted } from '@/lib/redact';
import { parseSlashCommand } from '@/lib/slash-command';

export interface SlashCommandMeta {
  command: string;
  arguments: string;
  display: string;
  source?: string;
}

export interface MessagePart {
  type: string;
  [key: string]: unknown;
}

export interface SessionMessage {
  info: { id: string; role?: string; time?: { created?: number; completed?: number }; [key: string]: unknown };
  parts: MessagePart[];
  slashCommand?: SlashCommandMeta;
  [key: string]: unknown;
}

export type ReusablePart =
  | { type: 'text'; text: string }
  | { type: 'agent'; name: string; source?: unknown }
  | { type: 'file'; url: string; mime: string; filename?: string; source?: unknown };

const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

export function messageRole(message: SessionMessage | null | undefined): 'user' | 'assistant' | undefined {
  const role = message?.info?.role;
  return role === 'user' || role === 'assistant' ? role : undefined;
}

/** Messages whose id sorts before `id`; all of them without an id. */
export function messagesBefore<T extends SessionMessage>(messages: readonly T[], id: string | null | undefined): T[] {
  if (blank(id)) return [...messages];
  return messages.filter((message) => message.info?.id && message.info.id < id!);
}

export function reusableParts(message: SessionMessage | null | undefined): ReusablePart[] {
  const out: ReusablePart[] = [];
  for (const part of message?.parts ?? []) {
    if (part.type === 'text' && typeof part.text === 'string' && part.text) out.push({ type: 'text', text: part.text });
    else if (part.type === 'agent' && !blank(part.name)) {
      out.push({ type: 'agent', name: (part.name as string).trim(), ...(part.source !== undefined ? { source: part.source } : {}) });
    } else if (part.type === 'file' && !blank(part.url) && !blank(part.mime)) {
      out.push({
        type: 'file',
        url: part.url as string,
        mime: (part.mime as string).trim(),
        ...(!blank(part.filename) ? { filename: part.filename as string } : {}),
        ...(part.source !== undefined ? { source: part.source } : {}),
      });
    }
  }
  return out;
}

export function hasReusableContent(message: SessionMessage | null | undefined): boolean {
  return !blank(message?.slashCommand?.display) || reusableParts(message).length > 0;
}

export function isPlainUserMessage(message: SessionMessage | null | undefined): boolean {
  if (messageRole(message) !== 'user') return false;
  if (!blank(message!.slashCommand?.display)) return true;
  const parts = message!.parts ?? [];
  return parts.length > 0 && parts.every((part) => part.type === 'text');
}

const textOf = (message: SessionMessage) =>
  (message.parts ?? [])
    .filter((part) => part.type === 'text' && typeof part.text === 'string')
    .map((part) => part.text as string)
    .join('\n');

export function userMessageText(message: SessionMessage | null | undefined): string {
  if (!message || messageRole(message) !== 'user') return '';
  if (!blank(message.slashCommand?.display)) return message.slashCommand!.display;
  return textOf(message);
}

export interface CommandListEntry {
  name: string;
  source?: string;
  template?: string;
}

function inferCommand(text: string, commands: readonly CommandListEntry[]): SlashCommandMeta | undefined {
  const parsed = parseSlashCommand(text);
  if (parsed) {
    const known = commands.find((command) => command.name === parsed.command);
    if (!known) return undefined;
    return { ...parsed, ...(known.source !== undefined ? { source: known.source } : {}) };
  }
  for (const command of commands) {
    const template = command.template;
    if (blank(template)) continue;
    let args: string | undefined;
    if (text === template) args = '';
    else if (text.startsWith(`${template}\n\n`)) args = text.slice(template!.length + 2).trim();
    if (args === undefined) continue;
    return {
      command: command.name,
      arguments: args,
      display: args ? `/${command.name} ${args}` : `/${command.name}`,
      ...(command.source !== undefined ? { source: command.source } : {}),
    };
  }
  return undefined;
}

const sameCommand = (a: SlashCommandMeta | undefined, b: SlashCommandMeta | undefined) =>
  a?.display === b?.display && a?.command === b?.command && a?.arguments === b?.arguments && a?.source === b?.source;

/** User messages with the slash command they were sent as; unchanged messages keep their identity. */
export function annotateSlashCommands<T extends SessionMessage>(
  messages: readonly T[],
  remembered: Readonly<Record<string, SlashCommandMeta | null | undefined>>,
  commands: readonly CommandListEntry[],
): T[] {
  return messages.map((message) => {
    if (messageRole(message) !== 'user') return message;
    let resolved: SlashCommandMeta | undefined;
    const stored = remembered[message.info.id];
    if (stored && !blank(stored.display)) {
      const source = stored.source ?? commands.find((command) => command.name === stored.command)?.source;
      resolved = { ...stored, ...(source !== undefined ? { source } : {}) };
    } else if (commands.length > 0) {
      resolved = inferCommand(textOf(message), commands);
    }
    if (sameCommand(resolved, message.slashCommand)) return message;
    if (!resolved) {
      if (!message.slashCommand) return message;
      const { slashCommand: _dropped, ...rest } = message;
      void _dropped;
      return rest as T;
    }
    return { ...message, slashCommand: resolved };
  });
}

export interface Diagnostic {
  message: string;
  severity: string;
  location?: string;
  source?: string;
  code?: string;
}

const SEVERITIES: Record<number, string> = { 1: 'error', 2: 'warning', 3: 'info', 4: 'hint' };

export function normalizeDiagnostics(value: unknown): Diagnostic[] {
  if (!Array.isArray(value)) return [];
  const out: Diagnostic[] = [];
  for (const entry of value) {
    if (entry === null || typeof entry !== 'object') continue;
    const item = entry as Record<string, unknown>;
    const rawSeverity = item.severity ?? item.level;
    const severity =
      typeof rawSeverity === 'string' && rawSeverity.trim() ? rawSeverity.trim() : typeof rawSeverity === 'number' ? (SEVERITIES[rawSeverity] ?? 'diagnostic') : 'diagnostic';
    const diagnostic: Diagnostic = { message: typeof item.message === 'string' && item.message.trim() ? item.message.trim() : 'Diagnostic', severity };
    const file = [item.file, item.path, item.uri].find((candidate) => typeof candidate === 'string' && candidate) as string | undefined;
    if (file) {
      const start = (item.range as { start?: { line?: unknown; character?: unknown } } | undefined)?.start;
      const line = typeof item.line === 'number' ? item.line : typeof start?.line === 'number' ? start.line : undefined;
      const column = typeof item.character === 'number' ? item.character : typeof start?.character === 'number' ? start.character : undefined;
      let location = file.replace(/^file:\/\//, '');
      if (line !== undefined) location += `:${line + 1}`;
      if (line !== undefined && column !== undefined) location += `:${column + 1}`;
      diagnostic.location = location;
    }
    if (typeof item.source === 'string' && item.source.trim()) diagnostic.source = item.source.trim();
    if (typeof item.code === 'string' && item.code.trim()) diagnostic.code = item.code.trim();
    else if (typeof item.code === 'number') diagnostic.code = String(item.code);
    out.push(diagnostic);
  }
  return out;
}

const lower = (value: unknown): string => {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value.toLowerCase();
  if (typeof value === 'number' || typeof value === 'boolean') return String(value).toLowerCase();
  return (stringifyRedacted(value) ?? '').toLowerCase();
};

function partTexts(part: MessagePart, showThinking: boolean): unknown[] {
  const state = (part.state ?? {}) as Record<string, unknown>;
  switch (part.type) {
    case 'text':
      return [part.text];
    case 'reasoning':
      return showThinking ? [part.text] : [];
    case 'tool': {
      const diagnostics = normalizeDiagnostics((state.metadata as { diagnostics?: unknown } | undefined)?.diagnostics ?? part.diagnostics);
      return [
        part.tool,
        state.input,
        state.status === 'completed' ? state.output : undefined,
        state.status === 'error' ? state.error : undefined,
        ...diagnostics.flatMap((d) => [d.message, d.severity, d.location, d.source, d.code]),
      ];
    }
    case 'file':
      return [part.filename, part.url];
    case 'agent':
      return [part.name];
    case 'subtask':
      return [part.agent, part.prompt, part.description];
    case 'patch':
      return [part.hash, ...(Array.isArray(part.files) ? part.files : [])];
    case 'snapshot':
      return [part.snapshot];
    case 'retry': {
      const error = (part.error ?? {}) as Record<string, unknown>;
      const data = (error.data ?? {}) as Record<string, unknown>;
      return ['retry', part.attempt, data.message ?? error.message, data.statusCode, data.responseBody, data.metadata];
    }
    case 'compaction':
      return ['compaction', part.auto ? 'auto' : 'manual', part.overflow ? 'overflow' : undefined, part.tail_start_id ?? part.tailStartID];
    case 'step-start':
    case 'step-finish':
      return [];
    default:
      return [part];
  }
}

// One empty answer for no query, so what depends on the matches stays put while the list changes.
const NO_MATCHES: readonly never[] = [];

export function filterMessages<T extends SessionMessage>(messages: readonly T[], text: string, { showThinking = true }: { showThinking?: boolean } = {}): readonly T[] {
  const needle = text?.trim().toLowerCase() ?? '';
  if (!needle) return NO_MATCHES;
  const key = `${showThinking ? 1 : 0}${needle}`;
  return messages.filter((message) => {
    // A message is searched once per version and query: while a reply streams only it changes.
    const known = lastMatch.get(message);
    if (known?.key === key) return known.hit;
    const hit =
      lower(message.slashCommand?.display).includes(needle) ||
      (message.parts ?? []).some((part) => partTexts(part, showThinking).some((value) => value !== undefined && lower(value).includes(needle)));
    lastMatch.set(message, { key, hit });
    return hit;
  });
}

const lastMatch = new WeakMap<object, { key: string; hit: boolean }>();
