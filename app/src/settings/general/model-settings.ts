// The model, compaction and tool-output settings of a workspace's OpenCode
// configuration: the form's values, their check, and the patch a save sends.
// A save sends only the fields the user changed; one cleared in the form is
// sent as null, which removes the key from the stored file (the server merges
// patches key by key, null removing).
import { z } from 'zod';

export const NO_WRITABLE_SCOPE_MODEL = '当前工作区未连接可写的 Corvina 服务，暂时无法更新配置。';

type JsonObject = Record<string, unknown>;
const isObject = (value: unknown): value is JsonObject => value !== null && typeof value === 'object' && !Array.isArray(value);

const wholeNumber = z.string().regex(/^\d*$/, '请输入非负整数');

export const modelSettingsSchema = z.object({
  model: z.string(),
  smallModel: z.string(),
  defaultAgent: z.string(),
  compactionAuto: z.boolean(),
  compactionPrune: z.boolean(),
  compactionTailTurns: wholeNumber,
  compactionPreserveRecentTokens: wholeNumber,
  compactionReserved: wholeNumber,
  toolOutputMaxLines: wholeNumber,
  toolOutputMaxBytes: wholeNumber,
});

export type ModelSettingsValues = z.infer<typeof modelSettingsSchema>;
export type ModelFormStatus = 'idle' | 'dirty' | 'saved';

const textOf = (value: unknown) => (typeof value === 'string' ? value : '');
const numberText = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? String(value) : '');
const flag = (value: unknown) => (typeof value === 'boolean' ? value : true);

/** The configuration the form shows: the server's effective one, else OpenCode's, else the stored one. */
export function shownModelConfig(effective: unknown, opencode: unknown, stored: unknown): JsonObject {
  if (isObject(effective)) return effective;
  if (isObject(opencode)) return opencode;
  return isObject(stored) && Object.keys(stored).length ? stored : {};
}

export function modelSettingsDefaults(config: unknown): ModelSettingsValues {
  const c = isObject(config) ? config : {};
  const compaction = isObject(c.compaction) ? c.compaction : {};
  const toolOutput = isObject(c.tool_output) ? c.tool_output : {};
  return {
    model: textOf(c.model),
    smallModel: textOf(c.small_model),
    defaultAgent: textOf(c.default_agent),
    compactionAuto: flag(compaction.auto),
    compactionPrune: flag(compaction.prune),
    compactionTailTurns: numberText(compaction.tail_turns),
    compactionPreserveRecentTokens: numberText(compaction.preserve_recent_tokens),
    compactionReserved: numberText(compaction.reserved),
    toolOutputMaxLines: numberText(toolOutput.max_lines),
    toolOutputMaxBytes: numberText(toolOutput.max_bytes),
  };
}

export function modelSettingsChanged(values: ModelSettingsValues, defaults: ModelSettingsValues): boolean {
  return (Object.keys(defaults) as (keyof ModelSettingsValues)[]).some((key) => values[key] !== defaults[key]);
}

const integerOrNull = (text: string) => (text.trim() ? Number.parseInt(text.trim(), 10) : null);

/**
 * The `opencode` patch of a save: only the fields the user changed from what
 * the form showed (`shown`), each set, or null when cleared and stored. The
 * server merges objects key by key, so a changed compaction or tool-output
 * field is sent alone inside its object; nothing the user left alone is
 * written to the file.
 */
export function modelSettingsPatch(stored: unknown, values: ModelSettingsValues, shown: ModelSettingsValues): JsonObject {
  const base = isObject(stored) ? stored : {};
  const changed = (key: keyof ModelSettingsValues) => values[key] !== shown[key];
  const patch: JsonObject = {};
  const put = (target: JsonObject, present: JsonObject, key: string, value: unknown) => {
    if (value !== null) target[key] = value;
    else if (key in present) target[key] = null;
  };
  const texts: [keyof ModelSettingsValues, string][] = [
    ['model', 'model'],
    ['smallModel', 'small_model'],
    ['defaultAgent', 'default_agent'],
  ];
  for (const [field, key] of texts) if (changed(field)) put(patch, base, key, String(values[field]).trim() || null);
  const nested = (key: string, fields: [keyof ModelSettingsValues, string, (value: never) => unknown][]) => {
    const present = isObject(base[key]) ? base[key] : {};
    const part: JsonObject = {};
    for (const [field, member, convert] of fields) if (changed(field)) put(part, present, member, convert(values[field] as never));
    if (Object.keys(part).length) patch[key] = part;
  };
  const same = (value: boolean) => value;
  nested('compaction', [
    ['compactionAuto', 'auto', same],
    ['compactionPrune', 'prune', same],
    ['compactionTailTurns', 'tail_turns', integerOrNull],
    ['compactionPreserveRecentTokens', 'preserve_recent_tokens', integerOrNull],
    ['compactionReserved', 'reserved', integerOrNull],
  ]);
  nested('tool_output', [
    ['toolOutputMaxLines', 'max_lines', integerOrNull],
    ['toolOutputMaxBytes', 'max_bytes', integerOrNull],
  ]);
  return patch;
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/**
 * Whether merging `patch` into `stored` changes anything, as the server merges
 * it: objects key by key, a null removing the key, anything else replacing.
 */
export function patchChanges(stored: unknown, patch: JsonObject): boolean {
  const base = isObject(stored) ? stored : {};
  return Object.entries(patch).some(([key, value]) => {
    if (value === null) return key in base;
    if (isObject(value) && isObject(base[key])) return patchChanges(base[key], value);
    return !same(base[key], value);
  });
}

/** The form's labels, to name fields in a message. */
export const MODEL_FIELD_LABELS: Record<keyof ModelSettingsValues, string> = {
  model: '主模型',
  smallModel: '小模型',
  defaultAgent: '默认智能体',
  compactionAuto: '自动压缩',
  compactionPrune: '工具裁剪输出',
  compactionTailTurns: '保留最近轮次',
  compactionPreserveRecentTokens: '保留最近 Token',
  compactionReserved: '预留 Token',
  toolOutputMaxLines: '最大行数',
  toolOutputMaxBytes: '最大字节',
};

/**
 * The form once the configuration it showed (`shown`) changed to `now` under
 * it (another program wrote the file) while the user had unsaved `values`:
 * the new configuration with the user's own changes on top, so that a save
 * reverts nothing of the other program's, and the fields both changed, to
 * different values, for the user to choose.
 */
export function rebaseModelSettings(
  shown: ModelSettingsValues,
  values: ModelSettingsValues,
  now: ModelSettingsValues,
): { values: ModelSettingsValues; conflicts: (keyof ModelSettingsValues)[] } {
  const out = { ...now } as Record<keyof ModelSettingsValues, unknown>;
  const conflicts: (keyof ModelSettingsValues)[] = [];
  for (const key of Object.keys(now) as (keyof ModelSettingsValues)[]) {
    if (values[key] === shown[key]) continue;
    out[key] = values[key];
    if (now[key] !== shown[key] && now[key] !== values[key]) conflicts.push(key);
  }
  return { values: out as ModelSettingsValues, conflicts };
}

export function modelStatusText(saving: boolean, status: ModelFormStatus, changed: boolean): string {
  if (saving) return '正在保存当前更改。';
  if (status === 'saved' && !changed) return '已保存。';
  if (changed) return '有未保存更改。';
  return '当前已是最新配置。';
}

/**
 * The file a top-level member of the configuration lives in, as the server
 * names it (`opencodeSources`), when the project has members in more than one
 * file (OpenCode merges opencode.json and opencode.jsonc); otherwise null.
 * A save writes the member to that file.
 */
export function memberFile(sources: unknown, key: string): string | null {
  if (!isObject(sources)) return null;
  const files = new Set(Object.values(sources).filter((value): value is string => typeof value === 'string'));
  const file = sources[key];
  return files.size > 1 && typeof file === 'string' ? file : null;
}
