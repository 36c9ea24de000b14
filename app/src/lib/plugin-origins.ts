export function stripPluginOrigins(value: unknown): Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
  const copy = JSON.parse(JSON.stringify(value)) as Record<string, unknown>;
  delete copy.plugin_origins;
  return copy;
}
