// What a bundle or an imported workspace would make the engine run: MCP
// servers, formatters and language servers started from a command, plugins,
// and the code files of the plugin and custom tool folders, wherever OpenCode
// reads them from. The user sees these and agrees before they are imported.
import { parseJsonc } from '@/lib/jsonc';
import type { Bundle } from './bundles';

const isRecord = (value: unknown): value is Record<string, unknown> => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

function commandText(value: unknown): string {
  if (Array.isArray(value)) return value.filter((part) => typeof part === 'string').join(' ');
  return typeof value === 'string' ? value : '';
}

/** "MCP <name>: <command>" for each MCP server with a command (likewise "Formatter" and "LSP"), "Plugin <spec>" for each plugin, of an OpenCode configuration. */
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
  const plugins = config.plugin ?? config.plugins;
  for (const plugin of Array.isArray(plugins) ? plugins : []) {
    const spec = typeof plugin === 'string' ? plugin : isRecord(plugin) && typeof plugin.name === 'string' ? plugin.name : '';
    if (spec.trim()) items.push(`Plugin ${spec.trim()}`);
  }
  return items;
}

/** The runnable items a bundle adds (only workspace profiles carry configuration and files). */
export function bundleRunnableItems(bundle: Bundle): string[] {
  if (bundle.type !== 'workspace-profile') return [];
  const workspace = bundle.workspace as Record<string, unknown>;
  const items = runnableItemsOfConfig(workspace.opencode);
  const files = Array.isArray(workspace.files) ? workspace.files : [];
  for (const file of files) {
    const path = isRecord(file) && typeof file.path === 'string' ? file.path.replace(/\\/g, '/').replace(/^(?:\.\/)+/, '') : '';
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
