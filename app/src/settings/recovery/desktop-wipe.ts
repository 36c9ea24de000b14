// The full wipe of the desktop state: the page's own storage goes only once
// the user has confirmed, right before the core deletes its files and ends
// the application.
export interface DesktopWipeSteps {
  clearStorage(): void;
  nextFrame(): Promise<void>;
  nukeAndExit(): Promise<void>;
}

export function browserWipeSteps(nukeAndExit: () => Promise<void>): DesktopWipeSteps {
  return {
    clearStorage: () => window.localStorage.clear(),
    nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
    nukeAndExit,
  };
}

export async function runDesktopWipe(steps: DesktopWipeSteps): Promise<void> {
  try {
    steps.clearStorage();
  } catch {
    // Storage that cannot be cleared goes with the web view's data folder.
  }
  await steps.nextFrame();
  await steps.nukeAndExit();
}
