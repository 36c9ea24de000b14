// The skills section's changes. Each runs alone under its busy key, reports
// a failure as a toast, refreshes the lists and marks the engine for reload
// (reloading at once when no answer is streaming).
import { useQueryClient } from '@tanstack/react-query';
import { useStore } from '@tanstack/react-store';
import { useState } from 'react';
import { toast } from 'sonner';

import { installMarketSkill } from '@/clients/admin/market';
import { adminSkillMarketQueryKey, serverSkillsQueryKey } from '@/clients/queries/keys';
import type { ServerScope } from '@/clients/server/scope';
import { scopeDeleteSkill, scopeGetSkill, scopeUpsertSkill } from '@/clients/server/scope-actions';
import { appActions, appStore } from '@/core/store';
import { asOwnChange } from '@/workspace/reload/own-changes';
import { toastSettingsError, useSettingsAction } from '../frame/use-settings-action';
import { useSettingsWorkspace } from '../frame/use-settings-workspace';
import { skillCreatorTemplate } from './skill-creator-template';
import { checkSkillName, parseSkillFrontmatter, scopeWord, type InstalledSkill, type SkillScope } from './skill-model';

export const skillScopeKey = (workspaceId: string | undefined, serverUrl: string | undefined) =>
  ['desktop', 'tarnwell-scope', 'skills', workspaceId ?? 'none', serverUrl ?? ''] as const;

type Change = 'added' | 'updated' | 'removed';

export function useSkillActions(scope: ServerScope | null) {
  const { workbench, connection, serverInfo, adminUrl, token } = useSettingsWorkspace();
  const queryClient = useQueryClient();
  const activeRun = useStore(appStore, (s) => s.composer.activeRunSessionId);
  const action = useSettingsAction();
  const busy = action.busy;
  const [saving, setSaving] = useState(false);

  const refresh = async () => {
    const keys: unknown[][] = [['desktop', 'skills'], [...serverSkillsQueryKey(connection, serverInfo)], [...skillScopeKey(connection?.workspace.id, serverInfo?.baseUrl ?? undefined)]];
    if (token) keys.push([...adminSkillMarketQueryKey(adminUrl, token)]);
    await Promise.all(keys.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
  };

  // The change is told when it is made, before the reload it asks for.
  const afterChange = async (name: string, action: Change, success: string) => {
    toast.success(success);
    appActions.markReloadRequired('skills', { type: 'skill', name, action });
    if (workbench.canReloadWorkspaceEngine && !activeRun) await workbench.reloadWorkspaceEngine();
  };

  async function run<T>(key: string, work: (scope: ServerScope) => Promise<T>): Promise<T | undefined> {
    if (saving || !scope) return undefined;
    return (await action.run(key, () => work(scope)))?.value;
  }
  // Every change, with the reload it asks for, is the interface's own change
  // of the workspace's files: the watcher's report of them adds no notice.
  const change = <T,>(key: string, work: (scope: ServerScope) => Promise<T>) => run(key, (s) => asOwnChange(() => work(s)));

  return {
    busy,
    saving,
    refresh,
    /** The text of a skill for the editor. */
    read: (skill: InstalledSkill) =>
      run(`edit:${skill.name}`, async (s) => {
        const answer = (await scopeGetSkill(s, checkSkillName(skill.name), skill.scope)) as { item?: { name?: string; scope?: string }; content?: string };
        const itemScope: SkillScope = answer?.item?.scope === 'global' ? 'global' : skill.scope;
        return { content: String(answer?.content ?? ''), scope: itemScope, name: answer?.item?.name || skill.name };
      }),
    /** Writes the editor's text under `name` (planned and confirmed by the caller). */
    save: async (name: string, description: string, content: string, target: SkillScope) => {
      if (saving || busy || !scope) return false;
      return asOwnChange(async () => {
        setSaving(true);
        try {
          await scopeUpsertSkill(scope, { name, content, description, scope: target });
          await refresh();
        } catch (error) {
          toastSettingsError(error);
          return false;
        } finally {
          setSaving(false);
        }
        await afterChange(name, 'updated', `已保存技能 ${name}。`);
        return true;
      });
    },
    installCreator: () =>
      change('install:skill-creator', async (s) => {
        await scopeUpsertSkill(s, { name: 'skill-creator', content: skillCreatorTemplate });
        await refresh();
        await afterChange('skill-creator', 'added', '已安装 skill-creator。');
      }),
    install: (skill: { id: string; slug?: string; name?: string; installed?: boolean }) =>
      change(`${skill.installed ? 'update' : 'install'}:${skill.id}`, async (s) => {
        if (!adminUrl || !token) throw new Error('Sign in to access the Admin skill market.');
        await installMarketSkill(s, adminUrl, token, skill);
        await refresh();
        const name = String(skill.slug || skill.name || skill.id);
        const label = String(skill.name || name);
        await afterChange(name, skill.installed ? 'updated' : 'added', skill.installed ? `已更新技能 ${label} 到工作区。` : `已安装技能 ${label}。`);
      }),
    remove: (skill: InstalledSkill) =>
      change(`delete:${skill.name}`, async (s) => {
        await scopeDeleteSkill(s, checkSkillName(skill.name), skill.scope);
        await refresh();
        await afterChange(skill.name, 'removed', `已移除 ${skill.name}。`);
        return true;
      }),
    /** Copies a skill into the other scope under its own name. */
    sync: (skill: InstalledSkill) => {
      const target: SkillScope = skill.scope === 'project' ? 'global' : 'project';
      return change(`sync:${skill.name}:${target}`, async (s) => {
        const name = checkSkillName(skill.name);
        const answer = (await scopeGetSkill(s, name, skill.scope)) as { content?: string };
        const content = String(answer?.content ?? '');
        if (!content.trim()) throw new Error('技能内容不存在。');
        await scopeUpsertSkill(s, { name, content, description: parseSkillFrontmatter(content).description, scope: target });
        await refresh();
        await afterChange(name, 'updated', `已同步 ${name} 到${scopeWord(target)}。`);
        return true;
      });
    },
  };
}

export type SkillActions = ReturnType<typeof useSkillActions>;
