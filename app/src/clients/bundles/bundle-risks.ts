// What a bundle or an imported workspace would make the engine run: MCP
// servers started from a command and plugins. The user sees these and agrees
// before they are imported.
import type { Bundle } from './bundles';

const isRecord = (value: unknown): value is Record<string, unknown> => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

function commandText(value: unknown): string {
  if (Array.isArray(value)) return value.filter((part) => typeof part === 'string').join(' ');
  return typeof value === 'string' ? value : '';
}

/** "MCP <name>: <command>" for each MCP server with a command, "Plugin <spec>" for each plugin, of an OpenCode configuration. */
export function runnableItemsOfConfig(config: unknown): string[] {
  if (!isRecord(config)) return [];
  const items: string[] = [];
  const mcp = config.mcp;
  if (isRecord(mcp)) {
    for (const [name, entry] of Object.entries(mcp)) {
      if (!isRecord(entry)) continue;
      const command = commandText(entry.command).trim();
      if (command) items.push(`MCP ${name}: ${command}`);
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
    const path = isRecord(file) && typeof file.path === 'string' ? file.path.replace(/\\/g, '/') : '';
    if (/(?:^|\/)\.?opencode\/plugins?\//i.test(path)) items.push(`Plugin file ${path}`);
  }
  return [...new Set(items)];
}
