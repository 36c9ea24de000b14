// Stored preferences: texts in local storage. A failed read gives the
// default; a failed write is ignored.
import { isMacPlatform } from '@/lib/platform-detect';
import { isDesktopRuntime } from './runtime';

export type StartupPreference = 'local' | 'server';
export type EngineSource = 'path' | 'sidecar' | 'custom';
export type EngineRuntime = 'direct' | 'tarnwell-orchestrator';
export type ThemeMode = 'light' | 'dark' | 'system';
export type Density = 'compact' | 'comfortable';

export const PREFERENCE_KEYS = {
  startup: 'tarnwell.startupPref',
  legacyMode: 'tarnwell.modePref',
  legacyModeUnderscore: 'tarnwell_mode_pref',
  engineSource: 'tarnwell.engineSource',
  engineCustomBinPath: 'tarnwell.engineCustomBinPath',
  engineRuntime: 'tarnwell.engineRuntime',
  opencodeEnableExa: 'tarnwell.opencodeEnableExa',
  theme: 'tarnwell.themePref',
  fontZoom: 'tarnwell.desktop-font-zoom.v1',
  density: 'tarnwell.react.density',
  hideTitlebar: 'tarnwell.hideTitlebar',
} as const;

export type PreferenceStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export function safeGet(storage: PreferenceStorage | undefined, key: string): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

export function safeSet(storage: PreferenceStorage | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Ignored: the store keeps the value for this page's life.
  }
}

export function safeRemove(storage: PreferenceStorage | undefined, key: string): void {
  try {
    storage?.removeItem(key);
  } catch {
    // Ignored as above.
  }
}

export function windowStorage(): PreferenceStorage | undefined {
  try {
    return typeof window !== 'undefined' ? window.localStorage : undefined;
  } catch {
    return undefined;
  }
}

export function readStartupPreference(storage: PreferenceStorage | undefined): StartupPreference | null {
  for (const key of [PREFERENCE_KEYS.startup, PREFERENCE_KEYS.legacyMode, PREFERENCE_KEYS.legacyModeUnderscore]) {
    const value = safeGet(storage, key);
    if (value === null) continue;
    if (value === 'local' || value === 'server') return value;
    if (value === 'host') return 'local';
    if (value === 'client') return 'server';
    return null;
  }
  return null;
}

export function writeStartupPreference(storage: PreferenceStorage | undefined, value: StartupPreference | null): void {
  if (value) safeSet(storage, PREFERENCE_KEYS.startup, value);
  else safeRemove(storage, PREFERENCE_KEYS.startup);
  safeRemove(storage, PREFERENCE_KEYS.legacyMode);
  safeRemove(storage, PREFERENCE_KEYS.legacyModeUnderscore);
}

export function defaultEngineSource(desktop: boolean = isDesktopRuntime()): EngineSource {
  return desktop ? 'sidecar' : 'path';
}

export function readEngineSource(storage: PreferenceStorage | undefined, desktop: boolean = isDesktopRuntime()): EngineSource {
  const value = safeGet(storage, PREFERENCE_KEYS.engineSource);
  return value === 'path' || value === 'sidecar' || value === 'custom' ? value : defaultEngineSource(desktop);
}

export function readEngineCustomBinPath(storage: PreferenceStorage | undefined): string {
  return (safeGet(storage, PREFERENCE_KEYS.engineCustomBinPath) ?? '').trim();
}

export function readEngineRuntime(storage: PreferenceStorage | undefined): EngineRuntime {
  const value = safeGet(storage, PREFERENCE_KEYS.engineRuntime);
  return value === 'direct' || value === 'tarnwell-orchestrator' ? value : 'tarnwell-orchestrator';
}

export function readOpencodeEnableExa(storage: PreferenceStorage | undefined): boolean {
  return safeGet(storage, PREFERENCE_KEYS.opencodeEnableExa) === '1';
}

export function readThemeMode(): ThemeMode {
  const value = safeGet(windowStorage(), PREFERENCE_KEYS.theme);
  return value === 'light' || value === 'dark' || value === 'system' ? value : 'system';
}

export function readDensity(storage: PreferenceStorage | undefined): Density {
  return safeGet(storage, PREFERENCE_KEYS.density) === 'comfortable' ? 'comfortable' : 'compact';
}

export const FONT_ZOOM = { step: 0.1, min: 0.8, max: 1.6, neutral: 1, baseFontPx: 16 } as const;

export function normalizeFontZoom(factor: number): number {
  const clamped = Math.min(FONT_ZOOM.max, Math.max(FONT_ZOOM.min, factor));
  return Math.round(clamped * 100) / 100;
}

export function readFontZoom(storage: PreferenceStorage | undefined): number | null {
  const text = safeGet(storage, PREFERENCE_KEYS.fontZoom);
  if (text === null || text === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? normalizeFontZoom(value) : null;
}

export interface ChromeEnvironment {
  desktop: boolean;
  mac: boolean;
}

export function chromeEnvironment(env?: Partial<ChromeEnvironment>): ChromeEnvironment {
  return { desktop: env?.desktop ?? isDesktopRuntime(), mac: env?.mac ?? isMacPlatform() };
}

export function canHideTitlebar(env?: Partial<ChromeEnvironment>): boolean {
  const { desktop, mac } = chromeEnvironment(env);
  return desktop && !mac;
}

export function readHideTitlebar(storage: PreferenceStorage | undefined, env?: Partial<ChromeEnvironment>): boolean {
  if (!canHideTitlebar(env)) return false;
  const text = safeGet(storage, PREFERENCE_KEYS.hideTitlebar);
  if (text === null) return false;
  try {
    return JSON.parse(text) === true;
  } catch {
    return false;
  }
}
