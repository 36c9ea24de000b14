// What a bundle or an imported workspace would make the engine load or run:
// MCP servers, formatters and language servers started from a command,
// plugins (alone or with options), the modules of providers and of their
// models, the shell the agent runs commands in, and the code files of the
// plugin and custom tool folders, wherever OpenCode reads them from. The user
// sees these and agrees before they are imported; the server refuses an
// import that brings anything beyond what the user agreed to.
import { formatCommand } from '@/lib/command-line';
import { parseJsonc } from '@/lib/jsonc';
import type { Bundle } from './bundles';

const isRecord = (value: unknown): value is Record<string, unknown> => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

function commandText(value: unknown): string {
  if (Array.isArray(value)) return formatCommand(value.filter((part): part is string => typeof part === 'string'));
  return typeof value === 'string' ? value : '';
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function pluginSpec(plugin: unknown): string {
  if (Array.isArray(plugin)) return text(plugin[0]);
  return isRecord(plugin) ? text(plugin.name) : text(plugin);
}

function providerModules(providers: unknown): string[] {
  if (!isRecord(providers)) return [];
  const items: string[] = [];
  for (const [id, provider] of Object.entries(providers)) {
    if (!isRecord(provider)) continue;
    if (text(provider.npm)) items.push(`Provider ${id}: ${text(provider.npm)}`);
    for (const [model, entry] of Object.entries(isRecord(provider.models) ? provider.models : {})) {
      const npm = isRecord(entry) && isRecord(entry.provider) ? text(entry.provider.npm) : '';
      if (npm) items.push(`Provider ${id} model ${model}: ${npm}`);
    }
  }
  return items;
}

/** One line per thing an OpenCode configuration makes it load or run ("MCP <name>: <command>", "Plugin <spec>", "Provider <id>: <module>", "Shell: <program>", …). */
export function runnableItemsOfConfig(config: unknown): string[] {
  if (!isRecord(config)) return [];
  const items: string[] = [];
  for (const [key, label] of [['mcp', 'MCP'], ['formatter', 'Formatter'], ['lsp', 'LSP']] as const) {
    const entries = config[key];
    if (!isRecord(entries)) continue;
    for (const [name, entry] of Object.entries(entries)) {
      if (!isRecord(entry)) continue;
      const command = commandText(entry.command).trim();
      if (command) items.push(`${label} ${name}: ${command}`);
    }
  }
  for (const key of ['plugin', 'plugins'] as const) {
    const plugins = config[key];
    for (const plugin of Array.isArray(plugins) ? plugins : []) {
      const spec = pluginSpec(plugin);
      if (spec) items.push(`Plugin ${spec}`);
    }
  }
  items.push(...providerModules(config.provider));
  if (text(config.shell)) items.push(`Shell: ${text(config.shell)}`);
  return items;
}

/** The path as OpenCode will find it: backslashes as slashes, no empty or "." segments. */
export function normalBundlePath(path: string): string {
  return path
    .replace(/\\/g, '/')
    .split('/')
    .filter((part) => part !== '' && part !== '.')
    .join('/');
}

/** The runnable items a bundle adds (only workspace profiles carry configuration and files). */
export function bundleRunnableItems(bundle: Bundle): string[] {
  if (bundle.type !== 'workspace-profile') return [];
  const workspace = bundle.workspace as Record<string, unknown>;
  const items = runnableItemsOfConfig(workspace.opencode);
  const files = Array.isArray(workspace.files) ? workspace.files : [];
  for (const file of files) {
    const path = isRecord(file) && typeof file.path === 'string' ? normalBundlePath(file.path.trim()) : '';
    if (/^(?:\.opencode\/)?opencode\.jsonc?$/i.test(path)) {
      // A configuration file carried as a file is read by OpenCode like the root one.
      const content = isRecord(file) && typeof file.content === 'string' ? file.content : '';
      let config: unknown = null;
      try {
        config = parseJsonc(content);
      } catch {
        items.push(`Unreadable configuration ${path}`);
        continue;
      }
      items.push(...runnableItemsOfConfig(config));
    } else if (/(?:^|\/)\.?opencode\/plugins?\//i.test(path)) items.push(`Plugin file ${path}`);
    else if (/(?:^|\/)\.?opencode\/tools?\//i.test(path)) items.push(`Tool file ${path}`);
  }
  return [...new Set(items)];
}
