import { appStore, createInitialAppState } from './app-store';
import { clearAllSubmitTimeouts } from './submit-timeouts';

export function resetAppStoreForTests(): void {
  clearAllSubmitTimeouts();
  appStore.setState(() => createInitialAppState());
}
