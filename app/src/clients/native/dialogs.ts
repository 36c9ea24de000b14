// The host's open and save dialogs and the reveal-in-file-manager action.
// Outside the desktop window the dialogs answer null (nothing chosen).
import { hostBridge } from '@/core/bridge/host';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface PickOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Dialog answers may be a list; the first entry counts. */
function firstPath(answer: unknown): string | null {
  const value = Array.isArray(answer) ? answer[0] : answer;
  return typeof value === 'string' && value ? value : null;
}

export async function pickDirectory({ title, defaultPath }: Omit<PickOptions, 'filters'> = {}): Promise<string | null> {
  const bridge = hostBridge();
  if (!bridge) return null;
  return firstPath(await bridge.host('dialog', 'open', { title, defaultPath, directory: true, multiple: false }));
}

export async function pickFile({ title, defaultPath, filters }: PickOptions = {}): Promise<string | null> {
  const bridge = hostBridge();
  if (!bridge) return null;
  return firstPath(await bridge.host('dialog', 'open', { title, defaultPath, directory: false, multiple: false, filters }));
}

export async function pickSavePath({ title, defaultPath, filters }: PickOptions = {}): Promise<string | null> {
  const bridge = hostBridge();
  if (!bridge) return null;
  return firstPath(await bridge.host('dialog', 'save', { title, defaultPath, filters }));
}

export async function revealPathInFileManager(path: string): Promise<void> {
  const trimmed = path.trim();
  if (!trimmed) throw new Error('Path is required.');
  const bridge = hostBridge();
  if (!bridge) throw new Error('Reveal is only available in the desktop runtime.');
  try {
    await bridge.host('opener', 'reveal_item_in_dir', { path: trimmed });
  } catch {
    await bridge.host('opener', 'open_path', { path: trimmed });
  }
}
