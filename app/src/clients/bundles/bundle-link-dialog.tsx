// Shows the bundle an import link names: what it is, where it comes from and
// what it adds. Nothing is imported until the user agrees, and a bundle that
// would make the engine run commands (MCP servers, plugins) says so first.
import { useState } from 'react';

import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { bundleRunnableItems } from './bundle-risks';
import { useBundleLink } from './bundle-link-provider';

const originOf = (url: string) => {
  try {
    return new URL(url).origin;
  } catch {
    return url;
  }
};

export function BundleLinkDialog({ hasSelectedWorkspace }: { hasSelectedWorkspace: boolean }) {
  const link = useBundleLink();
  const { activeBundle, activeWarning, busy, error } = link;
  const [agreed, setAgreed] = useState<string | null>(null);
  const open = Boolean(activeBundle || activeWarning);
  const close = (next: boolean) => !next && link.dismissPrompt();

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
  const { request, bundle, summary } = activeBundle;
  const runnable = bundleRunnableItems(bundle);
  const key = request.bundleUrl;
  const canImport = !busy && (runnable.length === 0 || agreed === key);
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
        {runnable.length ? (
          <div className="mt-3 rounded-md border border-amber-500/30 bg-amber-500/10 p-3 text-sm" data-testid="bundle-runnable">
            <p className="font-medium">导入后，引擎重新加载时会运行这些命令和插件：</p>
            <ul className="mt-1 list-disc pl-5 font-mono text-xs">
              {runnable.map((item) => (
                <li key={item}>{item}</li>
              ))}
            </ul>
            <label className="mt-2 flex items-center gap-2">
              <input type="checkbox" checked={agreed === key} onChange={(event) => setAgreed(event.target.checked ? key : null)} />
              我信任这些命令和插件
            </label>
          </div>
        ) : null}
        {error ? <p className="mt-2 text-sm text-destructive">{error}</p> : null}
        <div className="mt-4 flex flex-wrap justify-end gap-2">
          <Button variant="ghost" disabled={busy} onClick={link.dismissPrompt}>
            取消
          </Button>
          <Button variant="outline" disabled={!canImport} onClick={() => void link.createLocalWorkspaceFromBundle()}>
            新建工作区并导入
          </Button>
          <Button disabled={!canImport || !hasSelectedWorkspace} onClick={() => void link.importIntoCurrentWorkspace()}>
            导入到当前工作区
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
