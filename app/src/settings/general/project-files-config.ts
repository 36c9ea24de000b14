// A local workspace's configuration read and patched through the core, for
// when its Tarnwell server does not answer: the same view and the same write
// rule as the server's. OpenCode merges the project's top files
// (opencode.json, then opencode.jsonc, whose members win); each top-level
// member is shown with the file it lives in, a save sets it in that file (a
// new member in the preferred file) and a removal takes it out of every file
// holding it. Files are edited member by member, every other byte kept.
import { nativeReadOpencodeConfig, nativeWriteOpencodeConfig, type ProjectConfigName } from '@/clients/native/opencode-config';
import { parseJsonc, removeJsoncMember, setJsoncMember } from '@/lib/jsonc';

type JsonObject = Record<string, unknown>;
const isObject = (value: unknown): value is JsonObject => value !== null && typeof value === 'object' && !Array.isArray(value);

export interface FilesConfig {
  /** The project's files merged as OpenCode merges them. */
  opencode: JsonObject;
  /** The file each top-level member lives in (the last holding it). */
  opencodeSources: Record<string, ProjectConfigName>;
  /** The user's global file with the project's merged over it. */
  effectiveOpencode: JsonObject;
}

interface ProjectFile {
  name: ProjectConfigName | null;
  path: string;
  text: string;
  value: JsonObject;
}

const isProjectName = (name: unknown): name is ProjectConfigName => name === 'opencode.json' || name === 'opencode.jsonc';

function valueOf(path: string, text: string): JsonObject {
  const value = parseJsonc(text);
  if (!isObject(value)) throw new Error(`${path} 不是 JSON 对象。`);
  return value;
}

// The project's top files in OpenCode's order; one (named null when it does not exist yet) when there is no second.
async function readProjectFiles(projectDir: string): Promise<ProjectFile[]> {
  const preferred = await nativeReadOpencodeConfig('project', projectDir);
  const names = (preferred.files ?? []).filter(isProjectName);
  const read = async (name: ProjectConfigName | null) => {
    const file = name === null || names.length < 2 ? preferred : await nativeReadOpencodeConfig('project', projectDir, name);
    const text = file.exists && typeof file.content === 'string' ? file.content : '';
    return { name, path: file.path, text, value: valueOf(file.path, text) };
  };
  if (names.length < 2) return [await read(names[0] ?? null)];
  return Promise.all(names.map(read));
}

function mergedDeep(base: JsonObject, over: JsonObject): JsonObject {
  const out: JsonObject = { ...base };
  for (const [key, value] of Object.entries(over)) out[key] = isObject(out[key]) && isObject(value) ? mergedDeep(out[key] as JsonObject, value) : value;
  return out;
}

export async function readFilesConfig(projectDir: string): Promise<FilesConfig> {
  const files = await readProjectFiles(projectDir);
  let opencode: JsonObject = {};
  const opencodeSources: Record<string, ProjectConfigName> = {};
  for (const file of files) {
    opencode = mergedDeep(opencode, file.value);
    if (file.name) for (const key of Object.keys(file.value)) opencodeSources[key] = file.name;
  }
  let global: JsonObject = {};
  try {
    const file = await nativeReadOpencodeConfig('global', projectDir);
    if (file.exists && typeof file.content === 'string') global = valueOf(file.path, file.content);
  } catch {
    // The project's own settings are shown without the user's global ones.
  }
  return { opencode, opencodeSources, effectiveOpencode: mergedDeep(global, opencode) };
}

/**
 * Applies a patch of the project's configuration (objects merged member by
 * member, null removing) to the files; answers the path of the last file
 * written, or null when nothing changed.
 */
export async function patchFilesConfig(projectDir: string, patch: JsonObject): Promise<string | null> {
  const files = await readProjectFiles(projectDir);
  const preferred = files[files.length - 1]!;
  const texts = new Map(files.map((file) => [file, file.text]));
  const edit = (file: ProjectFile, change: (text: string) => string) => texts.set(file, change(texts.get(file)!));
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) {
      for (const file of files) if (key in file.value) edit(file, (text) => removeJsoncMember(text, [key]));
      continue;
    }
    const owner = files.filter((file) => key in file.value).pop() ?? preferred;
    if (isObject(value) && isObject(owner.value[key])) {
      for (const [member, inner] of Object.entries(value)) edit(owner, (text) => (inner === null ? removeJsoncMember(text, [key, member]) : setJsoncMember(text, [key, member], inner)));
    } else if (isObject(value)) {
      const set = Object.fromEntries(Object.entries(value).filter(([, inner]) => inner !== null));
      if (Object.keys(set).length) edit(owner, (text) => setJsoncMember(text, key, set));
    } else edit(owner, (text) => setJsoncMember(text, key, value));
  }
  let written: string | null = null;
  for (const file of files) {
    const text = texts.get(file)!;
    if (text === file.text) continue;
    const result = await nativeWriteOpencodeConfig('project', projectDir, text, file.name);
    if (!result.ok) throw new Error(result.stderr.trim() || `无法写入 ${file.path}。`);
    written = file.path;
  }
  return written;
}
