// The engine-start preferences the advanced section sets, as the arguments
// the next engine_start carries.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { nativeEngineStart } from '@/clients/native/commands';
import type { EngineRuntime } from '@/clients/native/types';
import type { EngineSource } from '@/core/bridge/preferences';
import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { engineStartOptionsFor } from '@/workspace/workbench/engine-start-options';

const bridge = vi.hoisted(() => ({ calls: [] as { command: string; args: Record<string, unknown> }[] }));
vi.mock('@/core/bridge/runtime', () => ({ isDesktopRuntime: () => true }));
vi.mock('@/core/bridge/host', () => ({
  hostBridge: () => ({
    invoke: async (command: string, args: Record<string, unknown>) => {
      bridge.calls.push({ command, args });
      return {};
    },
  }),
}));

beforeEach(() => {
  bridge.calls.length = 0;
  window.localStorage.clear();
});

describe('engine_start arguments from the stored preferences', () => {
  it.each<[string, EngineSource, string, EngineRuntime, boolean, Record<string, unknown>]>([
    ['built-in engine', 'sidecar', '', 'tarnwell-orchestrator', false, { preferSidecar: true, opencodeBinPath: null, runtime: 'tarnwell-orchestrator', opencodeEnableExa: false }],
    ['system PATH keeps a stored custom path unused', 'path', '/opt/oc', 'direct', false, { preferSidecar: false, opencodeBinPath: null, runtime: 'direct' }],
    ['custom binary', 'custom', ' /opt/oc ', 'direct', true, { preferSidecar: false, opencodeBinPath: '/opt/oc', opencodeEnableExa: true }],
    ['custom without a path', 'custom', '', 'direct', false, { preferSidecar: false, opencodeBinPath: null }],
  ])('%s', async (_name, source, path, runtime, exa, want) => {
    appActions.setEngineCustomBinPath(path);
    appActions.setEngineSource(source);
    appActions.setEngineRuntime(runtime);
    appActions.setOpencodeEnableExa(exa);
    await nativeEngineStart('/w/a', engineStartOptionsFor('/w/a', appStore.state, null, []));
    expect(bridge.calls).toHaveLength(1);
    expect(bridge.calls[0]).toMatchObject({ command: 'engine_start', args: { projectDir: '/w/a', workspacePaths: ['/w/a'], ...want } });
    expect(window.localStorage.getItem('tarnwell.engineSource')).toBe(source);
  });
});
