// The share panel of a workspace: its live address and tokens (masked until
// revealed), remote access, published bundle links, the JSON snapshot, bundle
// import and the configuration archive.
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { toast } from 'sonner';

import { invalidateWorkspaceQueries } from '@/clients/bundles/bundle-link-provider';
import { importWithConsent, skippedFilesText } from '@/clients/bundles/import-consent';
import { buildSkillsSetBundle, buildWorkspaceProfileBundle, bundleImportPayload, describeBundle, parseBundlePayload } from '@/clients/bundles/bundles';
import { nativeServerRestart } from '@/clients/native/commands';
import type { TarnwellServerInfo } from '@/clients/native/types';
import { artifactsQueryKey, inboxQueryKey, serverScopeQueryKey } from '@/clients/queries/keys';
import { queryKeys } from '@/clients/queries/options';
import { resolveServerScope, serverClientFor, type ServerScope } from '@/clients/server/scope';
import { isRemoteWorkspace, type WorkspaceConnection } from '@/clients/workspace-connection';
import { announceSaved } from '@/core/bridge/downloads';
import { usePlatform } from '@/core/bridge/platform-context';
import { copyTextToClipboard } from '@/lib/clipboard';
import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';
import { FilePickButton } from '@/ui/file-pick-button';
import { useWorkbench } from '../workbench/workbench-context';
import { requestRunnableConsent } from './runnable-consent';
import { ShareFileLists } from './share-file-lists';
import {
  archiveDecisionFromError,
  buildShareFields,
  downloadJson,
  exportDecisionFromError,
  maskedValue,
  shareFieldLabels,
  snapshotFileName,
  splitShareFields,
  summarizeExportContents,
  visibleName,
  type ExportWarning,
  type ShareField,
} from './share-fields';
import { usePressedButtonClick, useStillLayout } from './use-still-layout';

export const REMOTE_ACCESS_KEY = 'tarnwell.server.remoteAccessEnabled';

function storedRemoteAccess(): boolean | null {
  try {
    return window.localStorage.getItem(REMOTE_ACCESS_KEY) === '1' ? true : null;
  } catch {
    return null;
  }
}

function storeRemoteAccess(on: boolean) {
  try {
    if (on) window.localStorage.setItem(REMOTE_ACCESS_KEY, '1');
    else window.localStorage.removeItem(REMOTE_ACCESS_KEY);
  } catch {
    // the preference is simply not kept
  }
}

type Mode = 'exclude' | 'include' | null;

/** "share" (the live access and publishing rows) or "full" (also the archives, artifacts and inbox). */
export type SharePanelMode = 'share' | 'full';

// What the configuration holds that may be secret, asked about before `before` (导出 or 发布).
function SensitiveWarnings({ testId, before, warnings }: { testId: string; before: string; warnings: ExportWarning[] }) {
  return (
    <div className="text-xs" data-testid={testId}>
      <p>{`这次导出包含敏感工作区配置。${before}前请先决定要排除还是包含。`}</p>
      {warnings.map((warning) => (
        <p key={warning.id}>
          {warning.label}: {warning.detail}
        </p>
      ))}
    </div>
  );
}

export function WorkspaceSharePanel({
  connection,
  serverInfo,
  mode: panelMode = 'full',
}: {
  connection: WorkspaceConnection;
  serverInfo: TarnwellServerInfo | null;
  mode?: SharePanelMode;
}) {
  const full = panelMode === 'full';
  const workbench = useWorkbench();
  const platform = usePlatform();
  const queryClient = useQueryClient();
  const workspace = connection.workspace;
  const name = workspace.displayName?.trim() || workspace.name?.trim() || 'workspace';
  const manageable = workbench.isDesktop && !isRemoteWorkspace(workspace);
  const scopeQuery = useQuery({
    queryKey: ['desktop', 'share-scope', workspace.id, connection.baseUrl, serverInfo?.baseUrl ?? ''],
    queryFn: () => resolveServerScope(connection, serverInfo),
  });
  const scope: ServerScope | null = scopeQuery.data ?? null;
  const [revealed, setRevealed] = useState<Set<string>>(new Set());
  const [collaboratorOpen, setCollaboratorOpen] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const [mode, setMode] = useState<Mode>(null);
  const [warnings, setWarnings] = useState<ExportWarning[]>([]);
  // Set when the archive export, rather than publishing, waits for the decision.
  const [archiveAsked, setArchiveAsked] = useState(false);
  const [publishError, setPublishError] = useState<string | null>(null);
  const [profileUrl, setProfileUrl] = useState<string | null>(null);
  const [skillsUrl, setSkillsUrl] = useState<string | null>(null);
  const [lastImport, setLastImport] = useState<string | null>(null);
  // Secret-looking files the user chose to carry anyway, one by one.
  const [includedFiles, setIncludedFiles] = useState<string[]>([]);
  // Single redacted values (secrets, paths of this machine) the user chose to carry, by the tokens the
  // preview gave them: a value that changed since it was shown answers to none of them.
  const [includedValues, setIncludedValues] = useState<Array<{ token: string; item: string }>>([]);
  const valueChoice = includedValues.length ? { includeValues: includedValues.map((entry) => entry.token) } : {};
  const chosenValue = (token: string | undefined) => includedValues.some((entry) => entry.token === token);
  const includeValue = (entry: { token: string; item: string }) => {
    if (!chosenValue(entry.token)) setIncludedValues([...includedValues, entry]);
  };
  const serverRemote = serverInfo?.remoteAccessEnabled === true;
  const [draft, setDraft] = useState(false);
  useEffect(() => {
    setDraft(manageable ? (storedRemoteAccess() ?? serverRemote) : false);
  }, [workspace.id, manageable, serverRemote]);
  useEffect(() => {
    setMode(null);
    setWarnings([]);
    setArchiveAsked(false);
    setPublishError(null);
    setProfileUrl(null);
    setIncludedFiles([]);
    setIncludedValues([]);
  }, [scope?.workspaceId]);

  // What a published template would carry: the export with sensitive values left out.
  const previewQuery = useQuery({
    queryKey: ['desktop', 'workspace-template-preview', scope?.workspaceId ?? 'none', scope?.baseUrl ?? 'none', includedFiles, valueChoice.includeValues ?? []],
    queryFn: async () =>
      summarizeExportContents(
        await serverClientFor(scope as ServerScope).exportWorkspace((scope as ServerScope).workspaceId, {
          sensitiveMode: 'exclude',
          includeFiles: includedFiles,
          ...valueChoice,
        }),
      ),
    enabled: scope !== null,
    staleTime: 30_000,
    // An include changes the query: the lists stay in place while it loads, rather than giving way to
    // a loading line and coming back, which moved every row below the pressed button under the pointer.
    placeholderData: keepPreviousData,
  });
  const preview = previewQuery.data ?? null;
  // What the lists show while the changed preview loads: the user's choices at once, the server's after.
  const pending = previewQuery.isPlaceholderData;
  const withheldShown = (preview?.withheldFiles ?? []).filter((file) => !includedFiles.includes(file.path));
  const includedValuesShown = pending ? includedValues : (preview?.includedValues ?? []);

  const fields = buildShareFields({ workspace, serverInfo, workspaceScopeId: scope?.workspaceId ?? null });
  const { primaryFields, collaboratorField } = splitShareFields(fields);

  async function act(key: string, work: (scope: ServerScope) => Promise<void>) {
    if (!scope) {
      toast.error('Corvina workspace scope is unavailable.');
      return;
    }
    setRunning(key);
    try {
      await work(scope);
    } catch (error) {
      toast.error(errorMessageText(error));
    } finally {
      setRunning(null);
    }
  }

  // The copied value is never logged or shown in the toast.
  async function copy(value: string, label: string) {
    try {
      await copyTextToClipboard(value);
      toast.success(`${label} copied.`);
    } catch (error) {
      toast.error(errorMessageText(error) || `Failed to copy ${label}.`);
    }
  }

  const toggle = (key: string) =>
    setRevealed((current) => {
      const next = new Set(current);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const fieldRow = (field: ShareField) => (
    <div key={field.key} className="rounded-md border border-border p-2" data-share-field={field.key}>
      <div className="text-xs text-muted-foreground">{field.label}</div>
      <div className="break-all font-mono text-xs" data-testid={`share-value-${field.key}`}>
        {maskedValue(field, revealed.has(field.key))}
      </div>
      {field.hint ? <div className="text-xs text-muted-foreground">{field.hint}</div> : null}
      <div className="mt-1 flex gap-1">
        {field.secret ? (
          <Button size="sm" variant="ghost" onClick={() => toggle(field.key)}>
            {revealed.has(field.key) ? `隐藏${field.label}` : `显示${field.label}`}
          </Button>
        ) : null}
        <Button size="sm" variant="ghost" onClick={() => void copy(field.value, field.label)}>
          {`复制${field.label}`}
        </Button>
        {field.openable ? (
          <Button size="sm" variant="ghost" onClick={() => void platform.openLink(field.value)}>
            {`打开${field.label}`}
          </Button>
        ) : null}
      </div>
    </div>
  );

  async function saveRemoteAccess() {
    setRunning('remote-access');
    try {
      const info = await nativeServerRestart({ remoteAccessEnabled: draft });
      storeRemoteAccess(info.remoteAccessEnabled);
      setDraft(info.remoteAccessEnabled);
      queryClient.setQueryData(queryKeys.serverInfo, info);
      void queryClient.invalidateQueries({ queryKey: queryKeys.serverInfo });
      toast.success(info.remoteAccessEnabled ? '已启用远程访问。' : '已关闭远程访问。');
    } catch (error) {
      setDraft(serverRemote);
      toast.error(errorMessageText(error));
    } finally {
      setRunning(null);
    }
  }

  async function importBundleFile(file: File) {
    await act('import-bundle', async (target) => {
      let value: unknown;
      try {
        value = JSON.parse(await file.text());
      } catch (error) {
        throw new Error(`Invalid bundle JSON. ${errorMessageText(error) || 'Unable to parse JSON.'}`);
      }
      const bundle = parseBundlePayload(value);
      const summary = describeBundle(bundle);
      // Imported through the server's import, which merges skills, commands and files as well and
      // names what the user must agree to first.
      const { payload } = bundleImportPayload(bundle);
      const outcome = await importWithConsent(serverClientFor(target), target.workspaceId, payload, (request) =>
        requestRunnableConsent(`导入 ${summary.title} 前请确认`, request.items, {
          description: '导入后，引擎重新加载时会运行下列命令和插件，读取下列文件或环境变量并发往所列地址。只有信任这个 Bundle 的来源时才继续；取消则不写入任何内容。',
          decline: '取消',
          agree: '同意并导入',
          note: skippedFilesText(request.skipped) || undefined,
        }),
      );
      if (!outcome.imported) {
        toast.info('未导入 Bundle，没有写入任何内容。');
        return;
      }
      setLastImport(bundle.name || file.name);
      await invalidateWorkspaceQueries(queryClient, connection, serverInfo);
      void previewQuery.refetch();
      toast.success(`已将 ${summary.title} 导入到 ${name}。`, { description: skippedFilesText(outcome.skipped) || undefined });
    });
  }

  // The archive asks the same question as publishing: first the server's export tells whether the
  // configuration holds secret values; the native export refuses too when the decision is missing.
  async function exportArchive() {
    if (mode === null && scope) {
      try {
        await serverClientFor(scope).exportWorkspace(scope.workspaceId, {});
      } catch (error) {
        const decision = exportDecisionFromError(error);
        if (decision) {
          setWarnings(decision);
          setArchiveAsked(true);
          return;
        }
      }
    }
    try {
      await workbench.exportWorkspaceArchive(workspace.id, mode ?? undefined, includedFiles);
    } catch (error) {
      const decision = archiveDecisionFromError(error);
      if (decision) {
        setWarnings(decision);
        setArchiveAsked(true);
      }
    }
  }

  async function publishProfile() {
    setPublishError(null);
    setProfileUrl(null);
    await act('publish-profile', async (target) => {
      try {
        const answer = await buildWorkspaceProfileBundle(target, { workspaceName: name, sensitiveMode: mode ?? undefined, includeFiles: includedFiles, ...valueChoice });
        setWarnings([]);
        const url = answer?.url?.trim() ?? '';
        setProfileUrl(url || null);
        if (url) await copy(url, '工作区配置链接');
      } catch (error) {
        const decision = exportDecisionFromError(error);
        if (decision) {
          setWarnings(decision);
          setArchiveAsked(false);
        } else setPublishError(errorMessageText(error));
      }
    });
  }

  // Skills the secret rule holds back: "<…>/skills/<name>/SKILL.md".
  const heldSkills = (preview?.withheldFiles ?? []).flatMap((file) => {
    const match = /(?:^|\/)skills\/([^/]+)\/SKILL\.md$/.exec(file.path);
    return match ? [visibleName(match[1])] : [];
  });
  const busy = running !== null;
  const needsDecision = warnings.length > 0 && mode === null;
  // Including a withheld file is never the result of content moving under a
  // resting pointer: its buttons take presses only once the panel keeps still.
  const panelRef = useRef<HTMLDivElement>(null);
  const still = useStillLayout(panelRef);
  const pressedClick = usePressedButtonClick();
  return (
    <div ref={panelRef} className="mt-3 space-y-4 text-sm" data-testid="workspace-share-panel" data-layout-still={still ? '' : undefined} {...pressedClick}>
      <div>
        <div className="text-xs text-muted-foreground">{full ? '工作区资源' : '工作区共享'}</div>
        <div className="font-medium">{name}</div>
        <div className="text-xs text-muted-foreground">{scope ? `${scope.baseUrl} · ${scope.workspaceId}` : '当前会话还没有绑定 Corvina 工作区作用域。'}</div>
      </div>
      <section className="space-y-2">
        <div className="flex items-center gap-2">
          <h3 className="font-medium">{full ? '共享与导出' : '实时访问与发布'}</h3>
          <Button
            size="sm"
            variant="ghost"
            aria-label="刷新工作区资源"
            disabled={busy}
            onClick={() =>
              void act('refresh', async () => {
                await Promise.all(
                  [serverScopeQueryKey, artifactsQueryKey, inboxQueryKey].map((key) => queryClient.refetchQueries({ queryKey: key(connection, serverInfo) })),
                );
              })
            }
          >
            刷新
          </Button>
          <span className="rounded border px-1 text-xs" data-testid="sensitive-mode">{`敏感配置 ${mode === 'include' ? '包含' : mode === 'exclude' ? '排除' : '待确认'}`}</span>
          {warnings.length ? <span className="rounded border px-1 text-xs">{`${warnings.length} 条警告`}</span> : null}
          <Button size="sm" variant="ghost" onClick={() => setMode(mode === 'exclude' ? 'include' : 'exclude')}>
            {mode === 'include' ? '包含敏感配置' : '排除敏感配置'}
          </Button>
        </div>
        <h4 className="font-medium">工作区访问</h4>
        <p className="text-xs text-muted-foreground">共享你实际需要的工作区地址和令牌，而不只是导出模板。</p>
        {primaryFields.length ? (
          primaryFields.map(fieldRow)
        ) : (
          <p className="text-xs text-muted-foreground">{manageable ? '启用远程访问并保存后，就会显示实时工作区凭证。' : '当前工作区暂时还没有可用的实时访问凭证。'}</p>
        )}
        {collaboratorField ? (
          <div>
            <div className="flex items-center gap-2 text-xs">
              <span>可选协作者访问</span>
              <Button size="sm" variant="ghost" onClick={() => setCollaboratorOpen(!collaboratorOpen)}>
                {collaboratorOpen ? '隐藏' : '显示'}
              </Button>
            </div>
            {collaboratorOpen ? fieldRow(collaboratorField) : null}
          </div>
        ) : null}
        {manageable && workbench.engineInfo?.runtime === 'direct' ? <p className="text-xs text-muted-foreground">{shareFieldLabels.directRuntimeNote}</p> : null}
      </section>
      <section className="space-y-1">
        <h4 className="font-medium">远程访问</h4>
        <p className="text-xs text-muted-foreground">默认关闭。只有当其他设备需要连接这个本地工作区时再启用。</p>
        <div className="flex items-center gap-2 text-xs">
          <span>{draft ? '已启用' : '已关闭'}</span>
          {draft !== serverRemote ? <span>未保存</span> : null}
          <span>{serverInfo?.running ? '服务运行中' : '服务已停止'}</span>
        </div>
        <div className="flex gap-2">
          <Button size="sm" variant="outline" disabled={!manageable || busy} onClick={() => setDraft(!draft)}>
            {draft ? '关闭远程访问' : '启用远程访问'}
          </Button>
          <Button size="sm" disabled={!manageable || busy || draft === serverRemote} onClick={() => void saveRemoteAccess()}>
            保存远程访问设置
          </Button>
        </div>
      </section>
      <section className="grid gap-2">
        {full ? (
          <>
            <Button size="sm" variant="outline" disabled={workbench.workspaceBusy} onClick={() => void workbench.importWorkspaceArchive().catch(() => undefined)}>
              导入原生工作区归档
            </Button>
            <Button size="sm" variant="outline" disabled={workbench.workspaceBusy || !manageable || needsDecision} onClick={() => void exportArchive()}>
              导出原生工作区归档
            </Button>
            <p className="text-xs text-muted-foreground" data-testid="archive-contents-note">
              归档只包含工作区配置：opencode.json、opencode.jsonc 和 .opencode 文件夹中的文件。已安装的依赖、收件箱和发件箱中的文件、凭据文件和含密钥的文件（除非在下方逐个选择包含）以及本机文件夹路径都不会放入归档。
            </p>
            {archiveAsked && warnings.length ? <SensitiveWarnings testId="archive-export-warnings" before="导出" warnings={warnings} /> : null}
          </>
        ) : null}
        <FilePickButton label="导入工作区 Bundle" accept="application/json,.json" disabled={busy || !scope} onFiles={([file]) => void importBundleFile(file)}>
          {lastImport ? `导入工作区 Bundle · 最近导入：${lastImport}` : '导入工作区 Bundle'}
        </FilePickButton>
        <Button
          size="sm"
          variant="outline"
          disabled={busy || !scope}
          onClick={() =>
            void act('export-json', async (target) => {
              // The local plugins and paths and the redacted values the export names stay on this machine.
              const {
                notCarried: _notCarried,
                redacted: _redacted,
                includedValues: _includedValues,
                ...value
              } = await serverClientFor(target).exportWorkspace(target.workspaceId, {
                sensitiveMode: mode ?? 'exclude',
                includeFiles: includedFiles,
                ...valueChoice,
              });
              announceSaved('工作区快照已下载。', await downloadJson({ value, filename: snapshotFileName(name) }));
            })
          }
        >
          导出工作区快照
        </Button>
      </section>
      <section className="space-y-1">
        <h4 className="font-medium">发布工作区配置</h4>
        {publishError ? <p className="text-xs text-destructive">{publishError}</p> : null}
        {warnings.length && !archiveAsked ? <SensitiveWarnings testId="export-warnings" before="发布" warnings={warnings} /> : null}
        <div className="space-y-1 text-xs" data-testid="template-preview">
          {preview ? (
            (
              [
                ['技能', preview.skillNames],
                ['命令', preview.commandNames],
                ['配置文件', preview.configFiles],
              ] as const
            ).map(([label, names]) => (
              <div key={label} className="flex flex-wrap items-center gap-1" data-template-row={label}>
                <span className="text-muted-foreground">{label}</span>
                {names.length ? (
                  names.map((item) => (
                    <span key={item} className="whitespace-pre-wrap break-all rounded border px-1">
                      {visibleName(item)}
                    </span>
                  ))
                ) : (
                  <span className="text-muted-foreground">—</span>
                )}
              </div>
            ))
          ) : previewQuery.isLoading ? (
            <p className="text-muted-foreground">正在加载模板内容...</p>
          ) : null}
          {preview && (withheldShown.length || includedFiles.length) ? (
            <div className="space-y-1" data-testid="withheld-files">
              <p className="text-muted-foreground">以下文件看起来含有凭据或密钥，发布和导出时不会包含，除非逐个选择包含：</p>
              {withheldShown.map((file) => (
                <div key={file.path} className="flex flex-wrap items-center gap-1" data-withheld-file={file.path}>
                  <span className="whitespace-pre-wrap break-all rounded border border-destructive px-1 text-destructive">{visibleName(file.path)}</span>
                  <span className="text-muted-foreground">{`${file.reason} · 不包含`}</span>
                  <Button size="sm" variant="ghost" className="h-auto whitespace-pre-wrap break-all text-left" disabled={busy || !still} onClick={() => setIncludedFiles([...includedFiles, file.path])}>
                    {`仍然包含 ${visibleName(file.path)}`}
                  </Button>
                </div>
              ))}
              {includedFiles.map((path) => (
                <div key={path} className="flex flex-wrap items-center gap-1" data-included-file={path}>
                  <span className="whitespace-pre-wrap break-all rounded border border-destructive px-1 text-destructive">{visibleName(path)}</span>
                  <span className="text-muted-foreground">已选择包含</span>
                  <Button size="sm" variant="ghost" className="h-auto whitespace-pre-wrap break-all text-left" disabled={busy} onClick={() => setIncludedFiles(includedFiles.filter((item) => item !== path))}>
                    {`不再包含 ${visibleName(path)}`}
                  </Button>
                </div>
              ))}
            </div>
          ) : null}
          {preview?.redactedValues.some((entry) => !chosenValue(entry.token)) ? (
            <div className="space-y-1" data-testid="redacted-values">
              <p className="text-muted-foreground">以下配置值可能是密钥，发布时替换为 [REDACTED]，除非逐个选择包含（原生工作区归档中总是替换）：</p>
              {preview.redactedValues.filter((entry) => !chosenValue(entry.token)).map((entry) => (
                <div key={entry.token} className="flex flex-wrap items-center gap-1" data-redacted-value={entry.item}>
                  <span className="whitespace-pre-wrap break-all rounded border border-destructive px-1 text-destructive">{visibleName(entry.item)}</span>
                  <span className="text-muted-foreground">{`${entry.reason} · 不包含`}</span>
                  <Button size="sm" variant="ghost" className="h-auto whitespace-pre-wrap break-all text-left" disabled={busy || !still} onClick={() => includeValue(entry)}>
                    {`仍然包含 ${visibleName(entry.item)}`}
                  </Button>
                </div>
              ))}
            </div>
          ) : null}
          {preview?.notCarried.some((entry) => !chosenValue(entry.token)) ? (
            <div className="space-y-1" data-testid="not-carried">
              <p className="text-muted-foreground">以下内容指向本机的文件，发布和导出时不会放入（本机路径可逐个选择包含，只用于发布）：</p>
              {preview.notCarried.filter((entry) => !chosenValue(entry.token)).map((entry) => (
                <div key={entry.token ?? entry.item} className="flex flex-wrap items-center gap-1" data-not-carried={entry.item}>
                  <span className="whitespace-pre-wrap break-all rounded border px-1">{visibleName(entry.item)}</span>
                  <span className="text-muted-foreground">{entry.reason}</span>
                  {entry.token ? (
                    <Button size="sm" variant="ghost" className="h-auto whitespace-pre-wrap break-all text-left" disabled={busy || !still} onClick={() => includeValue({ token: entry.token as string, item: entry.item })}>
                      {`仍然包含 ${visibleName(entry.item)}`}
                    </Button>
                  ) : null}
                </div>
              ))}
            </div>
          ) : null}
          {includedValuesShown.length ? (
            <div className="space-y-1" data-testid="included-values">
              <p className="text-muted-foreground">以下值已逐个选择包含，发布时按文件中所写放入：</p>
              {includedValuesShown.map((entry) => (
                <div key={entry.token} className="flex flex-wrap items-center gap-1" data-included-value={entry.item}>
                  <span className="whitespace-pre-wrap break-all rounded border border-destructive px-1 text-destructive">{visibleName(entry.item)}</span>
                  <span className="text-muted-foreground">已选择包含</span>
                  <Button size="sm" variant="ghost" className="h-auto whitespace-pre-wrap break-all text-left" disabled={busy} onClick={() => setIncludedValues(includedValues.filter((chosen) => chosen.token !== entry.token))}>
                    {`不再包含 ${visibleName(entry.item)}`}
                  </Button>
                </div>
              ))}
            </div>
          ) : null}
        </div>
        <Button size="sm" disabled={busy || !scope || needsDecision} onClick={() => void publishProfile()}>
          发布工作区配置
        </Button>
        {profileUrl ? (
          <div className="break-all font-mono text-xs" data-testid="published-profile-url">
            {profileUrl}
          </div>
        ) : null}
        {profileUrl ? (
          <div className="flex gap-1">
            <Button size="sm" variant="ghost" onClick={() => void copy(profileUrl, '工作区配置链接')}>
              复制工作区配置链接
            </Button>
            <Button size="sm" variant="ghost" onClick={() => void platform.openLink(profileUrl)}>
              打开工作区配置链接
            </Button>
          </div>
        ) : null}
      </section>
      <section className="space-y-1">
        <h4 className="font-medium">发布技能集合</h4>
        {heldSkills.length ? (
          <p className="text-xs text-destructive" data-testid="held-skills">{`含密钥的技能不会发布（可在上方逐个选择包含）：${heldSkills.join('、')}`}</p>
        ) : null}
        <Button
          size="sm"
          disabled={busy || !scope}
          onClick={() =>
            void act('publish-skills', async (target) => {
              const answer = await buildSkillsSetBundle(target, { workspaceName: name, includeFiles: includedFiles });
              const url = answer?.url?.trim() ?? '';
              setSkillsUrl(url || null);
              if (url) await copy(url, '技能集合链接');
            })
          }
        >
          发布技能集合
        </Button>
        {skillsUrl ? (
          <div className="break-all font-mono text-xs" data-testid="published-skills-url">
            {skillsUrl}
          </div>
        ) : null}
        {skillsUrl ? (
          <div className="flex gap-1">
            <Button size="sm" variant="ghost" onClick={() => void copy(skillsUrl, '技能集合链接')}>
              复制技能集合链接
            </Button>
            <Button size="sm" variant="ghost" onClick={() => void platform.openLink(skillsUrl)}>
              打开技能集合链接
            </Button>
          </div>
        ) : null}
      </section>
      {full ? <ShareFileLists connection={connection} serverInfo={serverInfo} running={running} act={act} /> : null}
    </div>
  );
}
