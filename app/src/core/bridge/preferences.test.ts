import { describe, expect, it } from 'vitest';

import {
  readEngineSource,
  readFontZoom,
  readHideTitlebar,
  readOpencodeEnableExa,
  readStartupPreference,
  writeStartupPreference,
  type PreferenceStorage,
} from './preferences';

function memoryStorage(entries: Record<string, string> = {}): PreferenceStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(entries));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
    removeItem: (key) => void data.delete(key),
  };
}

const throwing: PreferenceStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
  removeItem: () => {
    throw new Error('denied');
  },
};

describe('start-up preference', () => {
  it.each([
    [{ 'tarnwell.startupPref': 'server' }, 'server'],
    [{ 'tarnwell.modePref': 'host' }, 'local'],
    [{ tarnwell_mode_pref: 'client' }, 'server'],
    [{ 'tarnwell.startupPref': 'bogus', 'tarnwell.modePref': 'local' }, null],
    [{}, null],
  ])('reads %j as %s', (entries, want) => {
    expect(readStartupPreference(memoryStorage(entries))).toBe(want);
  });

  it('migrates legacy keys on the first write and removes all three for none', () => {
    const storage = memoryStorage({ 'tarnwell.modePref': 'host', tarnwell_mode_pref: 'client' });
    writeStartupPreference(storage, 'local');
    expect(Object.fromEntries(storage.data)).toEqual({ 'tarnwell.startupPref': 'local' });
    writeStartupPreference(storage, null);
    expect(storage.data.size).toBe(0);
  });

  it('falls back to none when storage throws', () => {
    expect(readStartupPreference(throwing)).toBeNull();
    expect(() => writeStartupPreference(throwing, 'local')).not.toThrow();
  });
});

describe('engine and switch readers', () => {
  it.each([
    ['Custom', true, 'sidecar'],
    ['Custom', false, 'path'],
    ['custom', true, 'custom'],
  ] as const)('engine source %s (desktop %s) reads %s', (value, desktop, want) => {
    expect(readEngineSource(memoryStorage({ 'tarnwell.engineSource': value }), desktop)).toBe(want);
  });

  it.each([
    ['1', true],
    ['true', false],
    ['0', false],
  ])('exa switch %s reads %s', (value, want) => {
    expect(readOpencodeEnableExa(memoryStorage({ 'tarnwell.opencodeEnableExa': value }))).toBe(want);
  });
});

describe('readFontZoom', () => {
  it.each([
    ['abc', null],
    ['', null],
    ['0.5', 0.8],
    ['2', 1.6],
    ['1.234', 1.23],
    ['0.856', 0.86],
    ['1.1', 1.1],
  ])('reads %j as %s', (text, want) => {
    expect(readFontZoom(memoryStorage({ 'tarnwell.desktop-font-zoom.v1': text }))).toBe(want);
  });

  it('reads a missing key or a throwing storage as none', () => {
    expect(readFontZoom(memoryStorage())).toBeNull();
    expect(readFontZoom(throwing)).toBeNull();
  });
});

describe('readHideTitlebar', () => {
  it.each([
    ['true', { desktop: true, mac: false }, true],
    ['true', { desktop: true, mac: true }, false],
    ['true', { desktop: false, mac: false }, false],
    ['"true"', { desktop: true, mac: false }, false],
    ['nope', { desktop: true, mac: false }, false],
  ])('%s in %j reads %s', (text, env, want) => {
    expect(readHideTitlebar(memoryStorage({ 'tarnwell.hideTitlebar': text }), env)).toBe(want);
  });
});
