import { beforeEach, describe, expect, it } from 'vitest';

import type { WorkspaceInfo } from '../native/types';
import { clearSessionDraft, clearWorkspaceDrafts, readSessionDraft, resetSessionDraftCache, SESSION_DRAFTS_KEY, writeSessionDraft } from './drafts';
import { buildWorkspaceTarnwellConfig, workspaceFolderName, workspaceReloadSettings } from './workspace-file';

const stored = () => JSON.parse(localStorage.getItem(SESSION_DRAFTS_KEY) ?? '{}') as Record<string, { text: string }>;

beforeEach(() => {
  localStorage.clear();
  resetSessionDraftCache();
});

describe('session drafts', () => {
  it('keeps at most 100 drafts, dropping the least recently written', () => {
    for (let i = 0; i < 100; i += 1) writeSessionDraft('w', `s${i}`, { text: `t${i}` });
    writeSessionDraft('w', 's0', { text: 'rewritten' });
    writeSessionDraft('w', 's100', { text: 'new' });
    const keys = Object.keys(stored());
    expect(keys).toHaveLength(100);
    expect(keys).not.toContain('w:s1');
    expect(keys.slice(-2)).toEqual(['w:s0', 'w:s100']);
    expect(readSessionDraft(' w ', ' s0 ')?.text).toBe('rewritten');
  });

  it('removes an empty prompt draft and keeps an empty shell draft', () => {
    writeSessionDraft('w', 's', { text: 'x' });
    writeSessionDraft('w', 's', { text: '' });
    expect(readSessionDraft('w', 's')).toBeNull();
    expect(stored()).toEqual({});
    writeSessionDraft('w', 's', { text: '', mode: 'shell' });
    expect(readSessionDraft('w', 's')).toEqual({ text: '', mode: 'shell', collapsedPastes: [] });
  });

  it('reads stored drafts once, dropping bad entries and pastes', () => {
    localStorage.setItem(
      SESSION_DRAFTS_KEY,
      JSON.stringify({
        'w:a': { text: 'ok', mode: 'weird', collapsedPastes: [{ id: 'p', label: ' L ', text: 'x', lines: 2.7 }, { id: ' ', label: 'x', text: 'x', lines: 1 }] },
        'w:b': 'nope',
        'w:c': { text: '' },
      }),
    );
    expect(readSessionDraft('w', 'a')).toEqual({ text: 'ok', mode: 'prompt', collapsedPastes: [{ id: 'p', label: 'L', text: 'x', lines: 2 }] });
    expect(readSessionDraft('w', 'b')).toBeNull();
    expect(readSessionDraft('w', 'c')).toBeNull();
    localStorage.setItem(SESSION_DRAFTS_KEY, 'broken');
    expect(readSessionDraft('w', 'a')?.text).toBe('ok');
  });

  it('clears one draft or a whole workspace', () => {
    writeSessionDraft('w1', 'a', { text: 'a' });
    writeSessionDraft('w1', 'b', { text: 'b' });
    writeSessionDraft('w10', 'c', { text: 'c' });
    clearSessionDraft('w1', 'a');
    expect(Object.keys(stored())).toEqual(['w1:b', 'w10:c']);
    clearWorkspaceDrafts('w1');
    expect(Object.keys(stored())).toEqual(['w10:c']);
    writeSessionDraft('  ', 'a', { text: 'ignored' });
    expect(Object.keys(stored())).toEqual(['w10:c']);
  });
});

describe('workspace file record', () => {
  const workspace: WorkspaceInfo = { id: 'w', path: ' /home/me/proj/ ', name: 'proj', createdAt: 5, preset: 'starter' };

  it('builds a fresh record', () => {
    expect(buildWorkspaceTarnwellConfig(workspace, null, { auto: false }, 99)).toEqual({
      version: 1,
      workspace: { name: 'proj', createdAt: 5, preset: 'starter' },
      authorizedRoots: ['/home/me/proj'],
      reload: { auto: false, resume: false },
    });
  });

  // Each case: the record read, the switch flipped, and the reload section
  // written. Only the flipped switch changes; without a section resume is
  // left out (null) and auto is written with it, as resume depends on it.
  const full = { version: 2, workspace: { name: 'Kept', createdAt: 1, preset: null }, authorizedRoots: ['/a', '/b'] };
  const bare = { version: 1, workspace: null, authorizedRoots: [] };
  it.each([
    ['no section, auto switched off: resume is not added', { ...full, reload: null }, { auto: false }, { auto: false, resume: null }],
    ['no section, resume switched on', { ...full, reload: null }, { resume: true }, { auto: true, resume: true }],
    ['auto switched off keeps the stored resume', { ...bare, reload: { auto: true, resume: true } }, { auto: false }, { auto: false, resume: true }],
    ['auto switched back on finds it again', { ...bare, reload: { auto: false, resume: true } }, { auto: true }, { auto: true, resume: true }],
    ['resume switched on', { ...full, reload: { auto: true, resume: false } }, { resume: true }, { auto: true, resume: true }],
  ])('%s', (_, existing, change, reload) => {
    expect(buildWorkspaceTarnwellConfig(workspace, existing, change)).toEqual({ ...existing, reload });
  });

  it('reads the reload settings and folder names', () => {
    expect(workspaceReloadSettings(null)).toEqual({ auto: true, resume: false });
    expect(workspaceReloadSettings({ reload: { auto: false, resume: true } })).toEqual({ auto: false, resume: false });
    expect(workspaceFolderName('C:\\work\\proj\\')).toBe('proj');
    expect(workspaceFolderName('')).toBe('Workspace');
  });
});
