import { composerActions } from './composer-actions';
import { preferenceActions } from './preference-actions';
import { sessionActions } from './session-actions';
import { submitTimeoutActions } from './submit-timeouts';
import { viewActions } from './view-actions';

/** Every named change of appStore; nothing else writes it. */
export const appActions = {
  ...preferenceActions,
  ...viewActions,
  ...sessionActions,
  ...submitTimeoutActions,
  ...composerActions,
};

export type AppActions = typeof appActions;
