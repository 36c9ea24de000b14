import {
  normalizeFontZoom,
  PREFERENCE_KEYS,
  safeRemove,
  safeSet,
  windowStorage,
  writeStartupPreference,
  type Density,
  type EngineRuntime,
  type EngineSource,
  type StartupPreference,
  type ThemeMode,
} from '../bridge/preferences';
import { applyDensity, applyThemeMode } from '../bridge/theme';
import { patchState, updateAppState } from './update';

export const preferenceActions = {
  setThemeMode(mode: ThemeMode): void {
    safeSet(windowStorage(), PREFERENCE_KEYS.theme, mode);
    applyThemeMode(mode);
    updateAppState((s) => patchState(s, 'themeMode', mode));
  },
  setDensity(density: Density): void {
    safeSet(windowStorage(), PREFERENCE_KEYS.density, density);
    applyDensity(density);
    updateAppState((s) => patchState(s, 'density', density));
  },
  setFontZoom(factor: number): void {
    const zoom = normalizeFontZoom(factor);
    safeSet(windowStorage(), PREFERENCE_KEYS.fontZoom, String(zoom));
    updateAppState((s) => patchState(s, 'fontZoom', zoom));
  },
  setHideTitlebar(hide: boolean): void {
    const flag = Boolean(hide);
    safeSet(windowStorage(), PREFERENCE_KEYS.hideTitlebar, flag ? 'true' : 'false');
    updateAppState((s) => patchState(s, 'hideTitlebar', flag));
  },
  setStartupPreference(value: StartupPreference | null): void {
    writeStartupPreference(windowStorage(), value);
    updateAppState((s) => patchState(s, 'startupPreference', value));
  },
  setEngineSource(source: EngineSource): void {
    safeSet(windowStorage(), PREFERENCE_KEYS.engineSource, source);
    updateAppState((s) => patchState(s, 'engineSource', source));
  },
  setEngineCustomBinPath(path: string): void {
    const trimmed = path.trim();
    if (trimmed) safeSet(windowStorage(), PREFERENCE_KEYS.engineCustomBinPath, trimmed);
    else safeRemove(windowStorage(), PREFERENCE_KEYS.engineCustomBinPath);
    updateAppState((s) => patchState(s, 'engineCustomBinPath', trimmed));
  },
  setEngineRuntime(runtime: EngineRuntime): void {
    safeSet(windowStorage(), PREFERENCE_KEYS.engineRuntime, runtime);
    updateAppState((s) => patchState(s, 'engineRuntime', runtime));
  },
  setOpencodeEnableExa(enabled: boolean): void {
    safeSet(windowStorage(), PREFERENCE_KEYS.opencodeEnableExa, enabled ? '1' : '0');
    updateAppState((s) => patchState(s, 'opencodeEnableExa', Boolean(enabled)));
  },
};
