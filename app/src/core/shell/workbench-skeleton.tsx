// The workbench's frame while its code and first data arrive: the sidebar
// with its fixed actions, and placeholders where the workspaces and the
// account go. It lives in the entry chunk, so a signed-in start shows the
// workbench's layout in its first frame; the real shell takes its place with
// the same layout, so nothing moves when it does.
import { useStartupMark } from '../startup/startup-marks';
import { SidebarFrame } from './sidebar/sidebar-frame';
import { SidebarPrimaryActions } from './sidebar/sidebar-primary-actions';
import { startFrameDrag } from './window-drag';

const ignore = () => undefined;

export function WorkbenchSkeleton() {
  useStartupMark('skeleton');
  const sidebar = (
    <>
      <div className="workbench-shell__sidebar-header flex flex-col gap-2 pb-2 pt-2">
        <div className="workbench-shell__sidebar-titlebar-spacer" />
        {/* Shown as they will be, but not usable before the workbench is. WebKit
            skips inert elements when it looks for what was pressed: without the
            outer marker, a press on them would drag a frameless window. */}
        <div data-no-window-drag="">
          <div inert>
            <SidebarPrimaryActions canCreateSession newSessionActive={false} settingsSection={null} onNewSession={ignore} onSearch={ignore} onOpenSection={ignore} />
          </div>
        </div>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-2 px-4 pt-3" aria-hidden="true">
        <div className="h-3 w-16 rounded bg-muted" />
        <div className="h-7 rounded-md bg-muted/60" />
        <div className="h-7 w-4/5 rounded-md bg-muted/60" />
      </div>
      <div className="border-t border-border p-2" aria-hidden="true">
        <div className="flex h-12 items-center gap-2 px-2">
          <span className="size-7 shrink-0 rounded-full bg-muted" />
          <span className="h-3 w-24 rounded bg-muted" />
        </div>
      </div>
    </>
  );
  return (
    <SidebarFrame sidebar={sidebar} onMouseDown={startFrameDrag}>
      <div className="h-full" role="status" aria-busy="true" aria-label="正在打开工作台" data-workbench-skeleton="" />
    </SidebarFrame>
  );
}
