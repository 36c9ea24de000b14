import { beforeEach, describe, expect, it } from 'vitest';

import { appActions } from './app-actions';
import { appStore, composerControlsFor } from './app-store';
import { resetAppStoreForTests } from './test-helpers';

const state = () => appStore.state;

describe('appActions keep the identity of what they do not change', () => {
  beforeEach(() => {
    localStorage.clear();
    resetAppStoreForTests();
  });

  it('a session status change leaves the other maps and the composer alone', () => {
    const before = state();
    appActions.setSessionStatus('s1', ' Running ');
    const after = state();
    expect(after.sessionStatusById).toEqual({ s1: 'running' });
    expect(after.composer).toBe(before.composer);
    expect(after.reload).toBe(before.reload);
    expect(after.sessionErrorTurnsById).toBe(before.sessionErrorTurnsById);
    appActions.setSessionStatus('s1', 'running');
    expect(state()).toBe(after);
  });

  it.each([[' IDLE '], [''], [undefined]])('status %j removes the entry', (status) => {
    appActions.setSessionStatus('s1', 'retry');
    appActions.setSessionStatus('s1', status);
    expect(state().sessionStatusById).toEqual({});
    expect(state().sessionRunStartedAtById).toEqual({});
  });

  it('does nothing for blank ids', () => {
    const before = state();
    appActions.setSessionStatus('  ', 'running');
    appActions.appendSessionErrorTurn('', 'x');
    appActions.openWorkspaceShareDialog('  ');
    appActions.rememberSlashCommandForMessage('s', ' ', { command: 'a', arguments: '', display: '/a' });
    expect(state()).toBe(before);
  });

  it('adds a repeated error turn once and a different kind again', () => {
    appActions.appendSessionErrorTurn('s', 'boom', { afterMessageID: 'm1', time: 5 });
    appActions.appendSessionErrorTurn('s', 'boom', { afterMessageID: 'm1', time: 6 });
    appActions.appendSessionErrorTurn('s', 'boom', { afterMessageID: 'm1', time: 7, kind: 'other' });
    expect(state().sessionErrorTurnsById.s.map((turn) => turn.id)).toEqual(['session-error:s:5:0', 'session-error:s:7:1']);
  });

  it('collects reload reasons once and stamps the apply request once', () => {
    appActions.requestReloadApply();
    expect(state().reload.applyRequestedAt).toBeNull();
    appActions.markReloadRequired('skills');
    const stamp = state().reload.lastTriggeredAt!;
    appActions.markReloadRequired('config', { type: 'config', name: 'opencode.json', action: 'updated' });
    appActions.markReloadRequired('skills');
    expect(state().reload.reasons).toEqual(['skills', 'config']);
    // Each mark is told from the one before, however close they come.
    expect(state().reload.lastTriggeredAt).toBeGreaterThanOrEqual(stamp + 2);
    expect(state().reload.trigger?.name).toBe('opencode.json');
    appActions.requestReloadApply();
    const first = state().reload.applyRequestedAt;
    appActions.requestReloadApply();
    expect(state().reload.applyRequestedAt).toBe(first);
    appActions.clearReloadRequired();
    expect(state().reload).toEqual({ pending: false, reasons: [], trigger: null, lastTriggeredAt: null, applyRequestedAt: null });
  });

  it.each([
    ['a named change is not replaced by an unnamed one', { type: 'mcp', name: 'echo', action: 'added' }, { type: 'config', action: 'updated' }, 'echo'],
    ['an unnamed change gives way to a named one', { type: 'config', action: 'updated' }, { type: 'mcp', name: 'echo', action: 'added' }, 'echo'],
    ['a later named change names the notice', { type: 'skill', name: 'review', action: 'updated' }, { type: 'mcp', name: 'echo', action: 'added' }, 'echo'],
    ['a change without a trigger keeps the one there', { type: 'mcp', name: 'echo', action: 'added' }, null, 'echo'],
  ] as const)('reload notice: %s', (_name, first, second, named) => {
    appActions.markReloadRequired('mcp', first);
    appActions.markReloadRequired('config', second);
    expect(state().reload).toMatchObject({ pending: true, reasons: ['mcp', 'config'], trigger: { name: named } });
    appActions.clearReloadRequired();
  });

  it('appends composer text on a new line and trims', () => {
    appActions.appendComposerText('  first ');
    expect(state().composer.text).toBe('first');
    appActions.appendComposerText('  second  ');
    expect(state().composer.text).toBe('first\nsecond');
  });

  it('merges, fills and reads composer controls', () => {
    appActions.setComposerModelRef(null, '   ');
    expect(state().composer.draftControls.modelRef).toBeNull();
    appActions.setComposerAgent('s', 'build');
    const controls = state().composer.sessionControls.s;
    appActions.hydrateComposerSessionControls('s', { agent: 'plan', modelRef: 'p/m', variant: ' high ' });
    expect(composerControlsFor(state().composer, ' s ')).toEqual({ agent: 'build', modelRef: 'p/m', variant: 'high' });
    const hydrated = state();
    appActions.hydrateComposerSessionControls('s', { agent: 'x', modelRef: 'y' });
    expect(state()).toBe(hydrated);
    appActions.rememberComposerControls('s', { variant: null });
    expect(state().composer.sessionControls.s).toEqual({ agent: 'build', modelRef: 'p/m', variant: null });
    expect(controls).toEqual({ agent: 'build', modelRef: null, variant: null });
  });

  it('moves a pending slash command to its message and keeps records of other sessions', () => {
    const call = { command: 'review', arguments: '', display: '/review' };
    appActions.rememberPendingSlashCommand('s1', call);
    appActions.attachPendingSlashCommandToMessage('s1', 'm1');
    expect(state().pendingSlashCommandBySession).toEqual({});
    expect(state().slashCommandByMessageId.m1).toMatchObject({ ...call, sessionID: 's1' });
    appActions.rememberSlashCommandForMessage('s2', 'm1', null);
    expect(state().slashCommandByMessageId.m1).toBeDefined();
    appActions.rememberSlashCommandForMessage('s1', 'm1', null);
    expect(state().slashCommandByMessageId.m1).toBeUndefined();
  });

  it('copies submitted prompts without preview URLs and removes empty ones', () => {
    appActions.rememberLastSubmittedPrompt('s', { text: ' hi ', attachments: [{ name: 'a.png', previewUrl: 'blob:x' }] });
    expect(state().lastSubmittedPromptBySession.s).toEqual({ text: 'hi', attachments: [{ name: 'a.png' }] });
    appActions.rememberLastSubmittedPrompt('s', { text: ' ', attachments: [] });
    expect(state().lastSubmittedPromptBySession).toEqual({});
  });

  it('selecting a workspace (even the same one) resets the view but keeps composer text and mode', () => {
    appActions.setSelectedWorkspaceId('w1');
    appActions.setComposerText('draft');
    appActions.setComposerMode('shell');
    appActions.setActiveRunSessionId('s');
    appActions.setSessionStatus('s', 'running');
    appActions.setComposerAgent('s', 'a');
    appActions.setRunStateSynced(true);
    expect(state().runStateSynced).toBe(true);
    appActions.setSelectedWorkspaceId('w1');
    expect(state().sessionStatusById).toEqual({});
    expect(state().runStateSynced).toBe(false);
    expect(state().composer).toMatchObject({ text: 'draft', mode: 'shell', activeRunSessionId: null, sessionControls: {} });
  });

  it('resetAfterAuthExit returns zoom to 1 but keeps the stored zoom and preferences', () => {
    appActions.setFontZoom(1.3);
    appActions.setThemeMode('dark');
    appActions.setComposerText('x');
    appActions.resetAfterAuthExit();
    expect(state().fontZoom).toBe(1);
    expect(state().themeMode).toBe('dark');
    expect(state().composer.text).toBe('');
    expect(localStorage.getItem('tarnwell.desktop-font-zoom.v1')).toBe('1.3');
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it('persists preferences as their texts', () => {
    appActions.setEngineCustomBinPath('  /opt/oc  ');
    appActions.setOpencodeEnableExa(true);
    appActions.setHideTitlebar(true);
    appActions.setFontZoom(2);
    expect(localStorage.getItem('tarnwell.engineCustomBinPath')).toBe('/opt/oc');
    expect(localStorage.getItem('tarnwell.opencodeEnableExa')).toBe('1');
    expect(localStorage.getItem('tarnwell.hideTitlebar')).toBe('true');
    expect(state().fontZoom).toBe(1.6);
    appActions.setEngineCustomBinPath('  ');
    expect(localStorage.getItem('tarnwell.engineCustomBinPath')).toBeNull();
  });
});
