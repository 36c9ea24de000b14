import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { appActions } from '@/core/store/app-actions';
import { appStore } from '@/core/store/app-store';
import { withSchedulerPlugin } from './enable-scheduler';
import { EnableSchedulerDialog } from './enable-scheduler-dialog';
import { schedulingEngineView } from './engine-state';
import { EngineStatus } from './engine-status';
import { useEnableScheduler, type EnableTarget } from './use-enable-scheduler';

// The workspace's configuration file, as the core reads and writes it.
const disk = vi.hoisted(() => ({ text: null as string | null, writes: [] as string[], failWrite: false }));
vi.mock('@/clients/native/opencode-config', () => ({
  nativeReadOpencodeConfig: async () => ({ path: '/w/a/opencode.json', exists: disk.text !== null, content: disk.text }),
  nativeWriteOpencodeConfig: async (_scope: string, _dir: string, content: string) => {
    if (disk.failWrite) return { ok: false, status: 1, stdout: '', stderr: 'Failed to write /w/a/opencode.json: Permission denied' };
    disk.writes.push(content);
    disk.text = content;
    return { ok: true, status: 0, stdout: '', stderr: '' };
  },
}));
const toast = vi.hoisted(() => Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn() }));
vi.mock('sonner', () => ({ toast }));

const ENTRY = 'file:///opt/corvina/sidecars/plugins/tidewatch';

const HAND_WRITTEN = `// Written by hand.
{
  "$schema": "https://opencode.ai/config.json", // schema
  /* the model I use */
  "model": "fake/fake-model",
  "plugin": [
    "opencode-wakatime", // time tracking
  ],
  "my-own": { "keep": [1, 2, 3] }
}
`;
const WITH_ENTRY = HAND_WRITTEN.replace('    "opencode-wakatime", // time tracking\n', `    "opencode-wakatime", // time tracking\n    "${ENTRY}",\n`);

describe('the scheduler entry added to a configuration text', () => {
  it.each([
    ['a hand-written file keeps every other byte', HAND_WRITTEN, WITH_ENTRY],
    ['a file without a plugin list gets one', '{\n  // mine\n  "model": "x"\n}\n', `{\n  // mine\n  "model": "x",\n  "plugin": [\n    "${ENTRY}"\n  ]\n}\n`],
    [
      'a CRLF file without a plugin list keeps CRLF on every line',
      '{\r\n  // mine\r\n  "model": "x" // by hand\r\n}\r\n',
      `{\r\n  // mine\r\n  "model": "x", // by hand\r\n  "plugin": [\r\n    "${ENTRY}"\r\n  ]\r\n}\r\n`,
    ],
    ['a CRLF file with a byte-order mark and a list', `\ufeff${HAND_WRITTEN.replace(/\n/g, '\r\n')}`, `\ufeff${WITH_ENTRY.replace(/\n/g, '\r\n')}`],
    ['a single plugin name becomes a list of two', '{ "plugin": "a" /* one */ }', `{ "plugin": ["a","${ENTRY}"] /* one */ }`],
    ['no file yet', '', `{\n  "plugin": [\n    "${ENTRY}"\n  ]\n}\n`],
    ['a file naming the scheduler already stays as it is', '{ "plugin": ["tidewatch"] }', '{ "plugin": ["tidewatch"] }'],
  ])('%s', (_name, before, after) => {
    expect(withSchedulerPlugin(before, ENTRY)).toBe(after);
  });

  it.each([
    ['{ "plugin": { "a": 1 } }', '"plugin" 不是列表'],
    ['[1, 2]', '不是 JSON 对象'],
    ['{ "plugin": [ }', '无法解析'],
  ])('refuses %s with a clear error', (before, message) => {
    expect(() => withSchedulerPlugin(before, ENTRY)).toThrow(message);
  });
});

// The card as the automations section shows it while the plugin is missing.
function Card({ target }: { target: EnableTarget | null }) {
  const [addedTo, setAddedTo] = useState<string | null>(null);
  const enabler = useEnableScheduler(target, setAddedTo);
  const pluginSetup = addedTo ? 'added' : target ? 'offer' : 'howto';
  const view = schedulingEngineView({ pluginInstalled: false, loading: false, hasScope: true, status: { ready: false, state: 'not_enabled' }, pluginSetup });
  return (
    <>
      <EngineStatus view={view} fetching={false} onRefresh={() => {}} onEnable={() => void enabler.ask()} enableBusy={enabler.busy} />
      <EnableSchedulerDialog plan={enabler.plan} busy={enabler.busy} onCancel={enabler.cancel} onConfirm={() => void enabler.confirm()} />
    </>
  );
}

const LOCAL: EnableTarget = { projectDir: '/w/a', entry: ENTRY };
const reload = () => appStore.state.reload;

async function openConsent() {
  render(<Card target={LOCAL} />);
  fireEvent.click(screen.getByRole('button', { name: '启用调度插件' }));
  return screen.findByRole('dialog');
}

describe('enabling the scheduler from the card', () => {
  beforeEach(() => {
    Object.assign(disk, { text: HAND_WRITTEN, writes: [], failWrite: false });
    appActions.clearReloadRequired();
  });
  afterEach(() => vi.clearAllMocks());

  it('asks first, naming the file, the exact entry and the reload', async () => {
    const dialog = await openConsent();
    expect(dialog.textContent).toContain('/w/a/opencode.json');
    expect(dialog.textContent).toContain('"plugin"');
    expect(screen.getByTestId('enable-scheduler-entry').textContent).toBe(ENTRY);
    expect(dialog.textContent).toContain('引擎将重载一次');
    expect(disk.writes).toEqual([]);
  });

  it('declined: nothing is written and no reload is asked for', async () => {
    await openConsent();
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(disk.writes).toEqual([]);
    expect(disk.text).toBe(HAND_WRITTEN);
    expect(reload().pending).toBe(false);
    expect(screen.getByRole('button', { name: '启用调度插件' })).toBeTruthy();
  });

  it('accepted: the entry is added to the file as it is then, one reload is asked for, and the card waits for it', async () => {
    await openConsent();
    // The user changes the file while the question is open: that change stays.
    disk.text = HAND_WRITTEN.replace('"model": "fake/fake-model"', '"model": "other/model"');
    fireEvent.click(screen.getByRole('button', { name: '加入并重载' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(disk.writes).toEqual([WITH_ENTRY.replace('"model": "fake/fake-model"', '"model": "other/model"')]);
    expect(reload()).toMatchObject({ pending: true, reasons: ['plugins'], trigger: { type: 'plugin', name: 'tidewatch', action: 'added' } });
    expect(reload().applyRequestedAt).not.toBeNull();
    const card = screen.getByTestId('scheduling-engine');
    expect(card.getAttribute('data-tone')).toBe('warning');
    expect(card.textContent).toContain('等待重载');
    expect(screen.queryByRole('button', { name: '启用调度插件' })).toBeNull();
  });

  it('a failed write says why, keeps the offer and asks for no reload', async () => {
    disk.failWrite = true;
    await openConsent();
    fireEvent.click(screen.getByRole('button', { name: '加入并重载' }));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('无法启用调度插件：Failed to write /w/a/opencode.json: Permission denied'));
    expect(disk.text).toBe(HAND_WRITTEN);
    expect(reload().pending).toBe(false);
    expect(screen.getByTestId('scheduling-engine').getAttribute('data-tone')).toBe('idle');
  });

  it('a file that cannot be edited is refused before asking', async () => {
    disk.text = '{ "plugin": 5 }';
    render(<Card target={LOCAL} />);
    fireEvent.click(screen.getByRole('button', { name: '启用调度插件' }));
    await waitFor(() => expect(toast.error).toHaveBeenCalledWith('无法启用调度插件：opencode.json 中的 "plugin" 不是列表，未作修改。'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(disk.writes).toEqual([]);
  });

  it('where nothing here can add it (a remote workspace), the card says how instead', () => {
    render(<Card target={null} />);
    expect(screen.queryByRole('button', { name: '启用调度插件' })).toBeNull();
    const text = screen.getByTestId('scheduling-engine').textContent ?? '';
    for (const part of ['opencode.json', '"plugin"', 'sidecars/plugins/tidewatch', 'file://', '重载引擎']) expect(text).toContain(part);
  });
});
