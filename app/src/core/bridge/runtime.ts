import { hostBridge } from './host';

/** True inside the desktop window (the host's bridge is present); read afresh on every call. */
export function isDesktopRuntime(): boolean {
  return hostBridge() !== undefined;
}
