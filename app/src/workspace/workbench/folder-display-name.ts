/** The last folder name of a path (either separator, trailing ones ignored); "Workspace" when there is none. */
export function folderDisplayName(path: string | null | undefined): string {
  const segments = (path ?? '').trim().replace(/[\\/]+$/, '').split(/[\\/]/).filter(Boolean);
  return segments[segments.length - 1] ?? 'Workspace';
}
