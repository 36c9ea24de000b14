// Skills of the selected workspace and of the user, the built-in
// skill-creator and the admin console's skill market.
import { useQuery } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import { useCallback, useDeferredValue, useMemo, useRef, useState } from 'react';
import { toast } from 'sonner';

import { adminSkillMarketQuery, readMarketSkillContent } from '@/clients/admin/market';
import { serverSkillsQuery, skillsQuery } from '@/clients/queries/options';
import { resolveServerScope } from '@/clients/server/scope';
import { Button } from '@/ui/button';
import { SettingsBusyOverlay, SettingsCardGrid, SettingsEmptyState, SettingsSearchInput, settingsListTabs, type SettingsListTab } from '../frame/settings-cards';
import { SettingsTabs } from '../frame/settings-layout';
import { settingsErrorText, toastSettingsError } from '../frame/use-settings-action';
import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
import { useSettingsWorkspace } from '../frame/use-settings-workspace';
import { ConfirmAction, type PendingConfirm } from './confirm-action';
import { InstalledSkillCard, MarketSkillCard } from './skill-cards';
import { MarketDetail, SkillEditor, type EditorState } from './skill-dialogs';
import {
  annotateMarketSkills,
  busyText,
  categoryIndex,
  filterInstalled,
  filterMarket,
  listManagedSkills,
  planSkillSave,
  scopeWord,
  toMarketSkill,
  type AnnotatedMarketSkill,
  type InstalledSkill,
  type MarketSkillItem,
} from './skill-model';
import { skillScopeKey, useSkillActions } from './use-skill-actions';


export function SkillsSettings() {
  const { workbench, connection, serverInfo, adminUrl, token, signedIn } = useSettingsWorkspace();
  const scopeQuery = useQuery({
    queryKey: skillScopeKey(connection?.workspace.id, serverInfo?.baseUrl ?? undefined),
    queryFn: () => resolveServerScope(connection, serverInfo),
    enabled: Boolean(connection),
  });
  const scope = scopeQuery.data ?? null;
  const managed = useQuery(serverSkillsQuery(connection, serverInfo));
  const runtime = useQuery(skillsQuery(connection));
  const market = useQuery(adminSkillMarketQuery(adminUrl, token));
  useSettingsErrorToast(managed.error ? settingsErrorText(managed.error) : null, '加载技能失败');
  useSettingsErrorToast(market.error ? settingsErrorText(market.error) : null, '加载技能市场失败');
  const actions = useSkillActions(scope);
  // Card callbacks stay the same across renders, so cards that keep their skill keep still.
  const latest = useRef(actions);
  latest.current = actions;
  const [tab, setTab] = useState<SettingsListTab>('workspace');
  const [search, setSearch] = useState('');
  const deferred = useDeferredValue(search);
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [detail, setDetail] = useState<{ skill: AnnotatedMarketSkill; content: string | null } | null>(null);
  const [confirm, setConfirm] = useState<PendingConfirm | null>(null);

  const marketItems = useMemo(() => (market.data ?? []).map(toMarketSkill).filter((s): s is MarketSkillItem => s !== null), [market.data]);
  const installed = useMemo(
    () => listManagedSkills(scope ? ((managed.data as unknown[]) ?? []) : null, Array.isArray(runtime.data) ? runtime.data : [], categoryIndex(marketItems)),
    [scope, managed.data, runtime.data, marketItems],
  );
  const byScope = useMemo(() => ({ project: installed.filter((s) => s.scope === 'project'), global: installed.filter((s) => s.scope === 'global') }), [installed]);
  const names = useMemo(() => ({ project: new Set(byScope.project.map((s) => s.name)), global: new Set(byScope.global.map((s) => s.name)) }), [byScope]);
  const annotated = useMemo(() => annotateMarketSkills(marketItems, installed), [marketItems, installed]);
  const shown = {
    workspace: useMemo(() => filterInstalled(byScope.project, deferred), [byScope, deferred]),
    global: useMemo(() => filterInstalled(byScope.global, deferred), [byScope, deferred]),
    market: useMemo(() => filterMarket(annotated, deferred), [annotated, deferred]),
  };
  const manageable = Boolean(scope) && actions.busy === null && !actions.saving;

  const openSkill = useCallback(
    async (skill: InstalledSkill) => {
      if (!scope) return setEditor({ content: '', scope: skill.scope, name: skill.name });
      const answer = await latest.current.read(skill);
      if (answer) setEditor({ ...answer, opened: answer.content });
    },
    [scope],
  );
  const askDelete = useCallback(
    (skill: InstalledSkill) =>
      setConfirm({
        title: '删除技能',
        body: `从当前${skill.scope === 'global' ? '全局' : '工作区'}配置中删除 ${skill.name}。此操作无法撤销。`,
        confirmLabel: '删除技能',
        busyLabel: '删除中...',
        destructive: true,
        run: async () => {
          if (await latest.current.remove(skill)) setEditor((open) => (open?.name === skill.name && open.scope === skill.scope ? null : open));
        },
      }),
    [],
  );
  const askSync = useCallback(
    (skill: InstalledSkill) =>
      setConfirm({
        title: '同步技能',
        body: `将 ${skill.name} 同步到${scopeWord(skill.scope === 'project' ? 'global' : 'project')}。`,
        confirmLabel: '确认同步',
        busyLabel: '同步中...',
        run: () => latest.current.sync(skill),
      }),
    [],
  );
  const openMarket = useCallback(
    async (skill: AnnotatedMarketSkill) => {
      setDetail({ skill, content: null });
      try {
        const content = await readMarketSkillContent(adminUrl, token, skill.id);
        setDetail((open) => (open?.skill.id === skill.id ? { skill, content } : open));
      } catch (error) {
        setDetail(null);
        toastSettingsError(error);
      }
    },
    [adminUrl, token],
  );
  const install = useCallback((skill: AnnotatedMarketSkill) => void latest.current.install(skill), []);

  const save = () => {
    if (!editor || !scope || actions.saving) return;
    let plan;
    try {
      plan = planSkillSave(editor.content, editor.name, names[editor.scope], editor.opened ?? null);
    } catch (error) {
      return toastSettingsError(error);
    }
    if (plan.unchanged) {
      toast.info(`技能 ${plan.name} 没有更改，无需保存。`);
      return setEditor(null);
    }
    const write = async () => {
      if (await actions.save(plan.name, plan.description, editor.content, editor.scope)) setEditor(null);
    };
    if (!plan.confirm) return void write();
    setConfirm({ title: '保存技能', body: plan.confirm, confirmLabel: '确认保存', busyLabel: '保存中...', run: write });
  };

  const refreshAll = () => void Promise.all([actions.refresh(), managed.refetch(), runtime.refetch(), signedIn ? market.refetch() : null]);
  const loading = scope ? managed.isLoading : runtime.isLoading;
  const newSkill = () => setEditor({ content: '', scope: 'project', name: null });
  const overlay = busyText(actions.busy, actions.saving, workbench.reloadBusyLabel, workbench.reloadBusy);

  return (
    <div className="mt-6 flex flex-col gap-4" data-testid="skills-settings">
      <div className="flex flex-wrap items-center gap-2">
        <div className="min-w-64 flex-1">
          <SettingsSearchInput value={search} onChange={setSearch} placeholder="检索技能名称、描述、分类或标识" />
        </div>
        <Button variant="outline" onClick={refreshAll}>
          <RefreshCw className="size-4" />
          刷新技能
        </Button>
        <Button variant="outline" disabled={!manageable} onClick={() => void actions.installCreator()}>
          {actions.busy === 'install:skill-creator' ? '正在安装 skill-creator' : '安装 skill-creator'}
        </Button>
        <Button disabled={!manageable} onClick={newSkill}>
          新建技能
        </Button>
      </div>
      <SettingsTabs
        active={tab}
        onChange={setTab}
        tabs={settingsListTabs({ workspace: shown.workspace.length, global: shown.global.length, market: annotated.length })}
      />
      {tab === 'market' ? (
        <>
          {!scope ? <p className="text-sm text-muted-foreground">当前工作区没有可写的作用域，技能市场目前只能浏览。</p> : null}
          {!signedIn ? (
            <SettingsEmptyState title="登录后可浏览技能市场" description="登录后可加载当前工作区可用的管理端技能市场。" />
          ) : shown.market.length === 0 ? (
            market.isLoading ? (
              <SettingsEmptyState title="正在加载技能市场..." />
            ) : (
              <SettingsEmptyState title="没有匹配的市场技能" description="可以尝试更换关键词或刷新市场数据。" action={<Button variant="outline" onClick={() => void market.refetch()}>刷新市场</Button>} />
            )
          ) : (
            <SettingsCardGrid testId="skill-market-grid" filter={deferred} count={shown.market.length}>
              {shown.market.map((skill) => (
                <MarketSkillCard key={skill.id} skill={skill} manageable={manageable} onOpen={openMarket} onInstall={install} />
              ))}
            </SettingsCardGrid>
          )}
        </>
      ) : shown[tab].length === 0 ? (
        loading ? (
          <SettingsEmptyState title="正在加载技能..." />
        ) : (
          <SettingsEmptyState
            title="还没有匹配的技能"
            description={tab === 'workspace' ? '当前工作区还没有匹配的技能。' : '当前还没有匹配的全局技能。'}
            action={manageable ? <Button onClick={newSkill}>新建技能</Button> : undefined}
          />
        )
      ) : (
        <SettingsCardGrid testId="installed-skills-grid" filter={deferred} count={shown[tab].length}>
          {shown[tab].map((skill) => (
            <InstalledSkillCard
              key={`${skill.scope}:${skill.name}`}
              skill={skill}
              manageable={manageable}
              canSync={!names[skill.scope === 'project' ? 'global' : 'project'].has(skill.name)}
              onOpen={openSkill}
              onSync={askSync}
              onDelete={askDelete}
            />
          ))}
        </SettingsCardGrid>
      )}
      {editor ? (
        <SkillEditor
          state={editor}
          writable={Boolean(scope)}
          saving={actions.saving}
          onChange={(content) => setEditor((open) => (open ? { ...open, content } : open))}
          onSave={save}
          onClose={() => setEditor(null)}
        />
      ) : null}
      {detail ? <MarketDetail skill={detail.skill} content={detail.content} onClose={() => setDetail(null)} /> : null}
      {confirm ? <ConfirmAction pending={confirm} onDone={() => setConfirm(null)} /> : null}
      <SettingsBusyOverlay label={overlay} />
    </div>
  );
}
