import { Folder, Link } from 'lucide-react';

/** Shown in place of a section that needs a workspace when none is connected. */
export function WorkspaceNeeded() {
  return (
    <div className="mt-6 flex flex-col gap-2 border-b border-border pb-6" data-testid="workspace-needed">
      <h2 className="text-base font-semibold">需要 Workspace</h2>
      <p className="text-sm text-muted-foreground">请先选择或连接 workspace。此分区设置绑定到当前活动运行时，而不是本地占位状态。</p>
      <div className="mt-2 rounded-lg border border-dashed border-border p-6 text-sm">
        <div className="font-medium">运行时绑定</div>
        <div className="text-muted-foreground">当前设置需要先绑定到一个具体工作区，再继续管理。</div>
        <div className="mt-2 flex items-center gap-2 text-muted-foreground">
          <Folder className="size-4" /> 从左侧选择项目，将设置绑定到工作区。
        </div>
        <div className="flex items-center gap-2 text-muted-foreground">
          <Link className="size-4" /> 也可以先连接远程运行时，再回到这里管理。
        </div>
      </div>
    </div>
  );
}
