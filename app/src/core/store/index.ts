export { appStore, composerControlsFor, emptyComposerControls, type AppState } from './app-store';
export { appActions } from './app-actions';
export { pendingSubmitTimeouts } from './submit-timeouts';
