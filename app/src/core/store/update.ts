import { appStore, type AppState } from './app-store';

/** The one road by which actions change the store: a pure replacement. */
export function updateAppState(change: (state: AppState) => AppState): void {
  appStore.setState((state) => change(state));
}

export function patchState<K extends keyof AppState>(state: AppState, key: K, value: AppState[K]): AppState {
  return state[key] === value ? state : { ...state, [key]: value };
}

export function trimmedId(id: string | null | undefined): string {
  return typeof id === 'string' ? id.trim() : '';
}
