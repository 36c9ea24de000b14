import { describe, expect, it } from 'vitest';

import { computeReloadPolicy, reloadStamp, shouldApplyReload } from './reload-policy';

const local = { workspaceType: 'local' } as const;
const tarnwell = { workspaceType: 'remote', remoteType: 'tarnwell' } as const;
const opencode = { workspaceType: 'remote', remoteType: 'opencode' } as const;

describe('computeReloadPolicy', () => {
  it.each([
    ['no workspace', { isDesktop: true, workspace: null, autoReloadLoaded: true, autoReloadEnabled: true }, 'unsupported', false, false],
    ['local in the web preview', { isDesktop: false, workspace: local, autoReloadLoaded: true, autoReloadEnabled: true }, 'unsupported', false, false],
    ['local, auto on and loaded', { isDesktop: true, workspace: local, autoReloadLoaded: true, autoReloadEnabled: true }, 'auto', true, true],
    ['local, settings not loaded yet', { isDesktop: true, workspace: local, autoReloadLoaded: false, autoReloadEnabled: true }, 'manual', true, false],
    ['local, auto off', { isDesktop: true, workspace: local, autoReloadLoaded: true, autoReloadEnabled: false }, 'manual', true, false],
    ['remote behind a Tarnwell host', { isDesktop: true, workspace: tarnwell, autoReloadLoaded: true, autoReloadEnabled: true }, 'manual', true, false],
    ['plain OpenCode remote', { isDesktop: true, workspace: opencode, autoReloadLoaded: true, autoReloadEnabled: true }, 'unsupported', false, false],
  ] as const)('%s', (_name, input, mode, canReload, canAutoReload) => {
    expect(computeReloadPolicy(input)).toEqual({ mode, canReload, canAutoReload });
  });
});

describe('shouldApplyReload', () => {
  const auto = { mode: 'auto', canReload: true, canAutoReload: true } as const;
  const manual = { mode: 'manual', canReload: true, canAutoReload: false } as const;
  const none = { mode: 'unsupported', canReload: false, canAutoReload: false } as const;
  const pending = { pending: true, applyRequestedAt: null };
  it.each([
    ['auto, idle', auto, pending, false, false, true],
    ['auto, a run is active', auto, pending, true, false, false],
    ['auto, a reload runs', auto, pending, false, true, false],
    ['nothing pending', auto, { pending: false, applyRequestedAt: null }, false, false, false],
    ['manual without request', manual, pending, false, false, false],
    ['manual after the request', manual, { pending: true, applyRequestedAt: 5 }, false, false, true],
    ['manual after the request, run active', manual, { pending: true, applyRequestedAt: 5 }, true, false, false],
    ['cannot reload', none, { pending: true, applyRequestedAt: 5 }, false, false, false],
  ] as const)('%s', (_name, policy, reload, runActive, reloadBusy, want) => {
    expect(shouldApplyReload({ policy, reload, runActive, reloadBusy })).toBe(want);
  });

  it('stamps by the newest change under auto reload, else by the request', () => {
    expect(reloadStamp(auto, { lastTriggeredAt: 7, applyRequestedAt: 3 })).toBe(7);
    expect(reloadStamp(manual, { lastTriggeredAt: 7, applyRequestedAt: 3 })).toBe(3);
    expect(reloadStamp(manual, { lastTriggeredAt: 7, applyRequestedAt: null })).toBeNull();
  });
});
