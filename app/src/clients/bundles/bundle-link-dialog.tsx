// Shows the bundle an import link names: what it is, where it comes from and
// what it adds. Nothing is imported until the user picks where to; what the
// import would then make OpenCode run, read or send (as the Tarnwell server
// finds it for that workspace) is shown and agreed to before anything is written.
import { useState } from 'react';

import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { useBundleLink } from './bundle-link-provider';
import type { ImportConsentRequest } from './import-consent';

const originOf = (url: string) => {
  try {
    return new URL(url).origin;
  } catch {
    return url;
  }
};

export function BundleLinkDialog({ hasSelectedWorkspace }: { hasSelectedWorkspace: boolean }) {
  const link = useBundleLink();
  const { activeBundle, activeWarning, busy, error, consentRequest } = link;
  const [agreedFor, setAgreedFor] = useState<object | null>(null);
  const open = Boolean(activeBundle || activeWarning);
  const close = (next: boolean) => !next && (consentRequest ? link.answerConsent(false) : link.dismissPrompt());

  if (consentRequest) {
    return (
      <Dialog open={open} onOpenChange={close}>
        <ImportConsent request={consentRequest} answer={link.answerConsent} />
      </Dialog>
    );
  }

  if (activeWarning) {
    return (
      <Dialog open={open} onOpenChange={close}>
        <DialogContent data-testid="bundle-link-warning">
          <DialogTitle className="text-base font-semibold">这个 Bundle 链接来自未受信任的来源</DialogTitle>
          <DialogDescription className="mt-2 text-sm text-muted-foreground">
            链接来源：{activeWarning.actualOrigin ?? '无法识别'}；受信任的共享服务：{activeWarning.configuredOrigin ?? '未配置'}。确认后才会从该地址读取 Bundle。
          </DialogDescription>
          {error ? <p className="mt-2 text-sm text-destructive">{error}</p> : null}
          <div className="mt-4 flex justify-end gap-2">
            <Button variant="ghost" disabled={busy} onClick={link.dismissPrompt}>
              取消
            </Button>
            <Button disabled={busy} onClick={() => void link.confirmUntrustedImport()}>
              仍然读取
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    );
  }
  if (!activeBundle) return null;
  const { request, bundle, summary, preview } = activeBundle;
  const asks = Boolean(preview?.items.length);
  // A tick counts for the preview it was given for.
  const agreed = asks && agreedFor === preview;
  const canImport = !busy;
  return (
    <Dialog open={open} onOpenChange={close}>
      <DialogContent data-testid="bundle-link-dialog">
        <DialogTitle className="text-base font-semibold">{summary.title}</DialogTitle>
        <DialogDescription className="mt-2 text-sm text-muted-foreground">{summary.description}</DialogDescription>
        <dl className="mt-3 space-y-1 text-sm">
          <div className="flex gap-2">
            <dt className="text-muted-foreground">Bundle</dt>
            <dd data-testid="bundle-name">{bundle.name}</dd>
          </div>
          <div className="flex gap-2">
            <dt className="text-muted-foreground">来源</dt>
            <dd data-testid="bundle-source">{request.source || originOf(request.bundleUrl)}</dd>
          </div>
        </dl>
        {summary.items.length ? (
          <ul className="mt-3 list-disc pl-5 text-sm" aria-label="将添加的内容">
            {summary.items.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        ) : null}
        {preview && asks ? (
          <div className="mt-3 rounded-md border border-amber-500/30 bg-amber-500/10 p-3 text-sm" data-testid="bundle-runnable">
            <p className="font-medium">导入到当前工作区后，引擎重新加载时会运行、读取或发送这些内容：</p>
            <ul className="mt-1 list-disc space-y-1 pl-5 font-mono text-xs">
              {preview.items.map((item) => (
                <li key={item} className="break-all">
                  {item}
                </li>
              ))}
            </ul>
            <label className="mt-2 flex items-center gap-2">
              <input type="checkbox" checked={agreed} onChange={(event) => setAgreedFor(event.target.checked ? preview : null)} />
              我信任这些命令、插件和地址
            </label>
          </div>
        ) : null}
        {preview?.skipped.length ? (
          <p className="mt-3 text-sm text-muted-foreground" data-testid="bundle-skipped">
            不会导入 {preview.skipped.map((file) => file.path).join('、')}：OpenCode 安装依赖时会读取它们。
          </p>
        ) : null}
        {error ? <p className="mt-2 text-sm text-destructive">{error}</p> : null}
        <div className="mt-4 flex flex-wrap justify-end gap-2">
          <Button variant="ghost" disabled={busy} onClick={link.dismissPrompt}>
            取消
          </Button>
          <Button variant="outline" disabled={!canImport} onClick={() => void link.createLocalWorkspaceFromBundle()}>
            新建工作区并导入
          </Button>
          <Button
            disabled={!canImport || !hasSelectedWorkspace || (asks && !agreed)}
            onClick={() => void link.importIntoCurrentWorkspace(agreed && preview ? preview.items : [])}
          >
            导入到当前工作区
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

function ImportConsent({ request, answer }: { request: ImportConsentRequest; answer(agreed: boolean): void }) {
  return (
    <DialogContent data-testid="bundle-import-consent">
      <DialogTitle className="text-base font-semibold">导入前请确认</DialogTitle>
      <DialogDescription className="mt-2 text-sm text-muted-foreground">
        导入后，引擎重新加载时会运行下列命令和插件，读取下列文件或环境变量并发往所列地址。只有信任这个 Bundle 的来源时才继续；取消则不写入任何内容。
      </DialogDescription>
      <ul className="mt-3 list-disc space-y-1 pl-5 font-mono text-xs" aria-label="导入后会运行或发送的内容">
        {request.items.map((item) => (
          <li key={item} className="break-all">
            {item}
          </li>
        ))}
      </ul>
      {request.skipped.length ? (
        <p className="mt-3 text-sm text-muted-foreground">
          不会导入 {request.skipped.map((file) => file.path).join('、')}：OpenCode 安装依赖时会读取它们。
        </p>
      ) : null}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="ghost" onClick={() => answer(false)}>
          取消
        </Button>
        <Button onClick={() => answer(true)}>同意并导入</Button>
      </div>
    </DialogContent>
  );
}
