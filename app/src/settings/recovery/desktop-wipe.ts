// The full wipe of the desktop state: the core first stops everything and
// deletes its files; only once it answered that this succeeded does the page
// clear its own storage and end the application. A failed wipe leaves the
// page as it was (signed in, its storage kept) and says what failed.
import { nativeNukeConfigAndExit } from '@/clients/native/commands';
import { hostBridge } from '@/core/bridge/host';
import { stopKeepingClassMerges } from '@/lib/cn';

export interface DesktopWipeSteps {
  wipe(): Promise<void>;
  clearStorage(): void;
  exit(): Promise<void>;
}

export function browserWipeSteps(wipe: () => Promise<void> = nativeNukeConfigAndExit): DesktopWipeSteps {
  return {
    wipe,
    clearStorage: () => {
      stopKeepingClassMerges();
      window.localStorage.clear();
    },
    exit: async () => {
      await hostBridge()?.host('process', 'exit', { code: 0 });
    },
  };
}

export async function runDesktopWipe(steps: DesktopWipeSteps): Promise<void> {
  await steps.wipe();
  try {
    steps.clearStorage();
  } catch {
    // Storage that cannot be cleared went with the web view's data folder.
  }
  await steps.exit();
}
