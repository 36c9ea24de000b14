import { useEffect, useState, type MouseEventHandler, type ReactNode } from 'react';

import { cn } from '@/lib/cn';
import { sidebarToggleEvent } from '@/lib/sidebar-toggle';

function useNarrowWindow(): boolean {
  const query = '(max-width: 767px)';
  const [narrow, setNarrow] = useState(() => typeof window.matchMedia === 'function' && window.matchMedia(query).matches);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const list = window.matchMedia(query);
    const onChange = () => setNarrow(list.matches);
    list.addEventListener('change', onChange);
    return () => list.removeEventListener('change', onChange);
  }, []);
  return narrow;
}

/** The sidebar beside the routed screen; Ctrl+B (Cmd+B) or the toggle request event toggles it, a sheet on narrow windows. */
export function SidebarFrame({ sidebar, children, onMouseDown }: { sidebar: ReactNode; children: ReactNode; onMouseDown: MouseEventHandler }) {
  const narrow = useNarrowWindow();
  const [open, setOpen] = useState(true);
  const [sheetOpen, setSheetOpen] = useState(false);

  useEffect(() => {
    const toggle = () => {
      if (narrow) setSheetOpen((value) => !value);
      else setOpen((value) => !value);
    };
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 'b') {
        event.preventDefault();
        toggle();
      }
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener(sidebarToggleEvent, toggle);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener(sidebarToggleEvent, toggle);
    };
  }, [narrow]);

  const visible = narrow ? sheetOpen : open;
  return (
    <div className="h-full workbench-shell flex select-none" onMouseDown={onMouseDown} data-sidebar-state={visible ? 'expanded' : 'collapsed'}>
      {narrow && sheetOpen ? <div className="fixed inset-0 z-30 bg-black/30" onClick={() => setSheetOpen(false)} aria-hidden /> : null}
      <aside
        className={cn(
          'workbench-shell__sidebar flex w-64 shrink-0 flex-col border-r border-border bg-sidebar text-sidebar-foreground',
          narrow && 'fixed inset-y-0 left-0 z-40 shadow-lg',
          !visible && 'hidden',
        )}
        aria-label="侧边栏"
      >
        {sidebar}
      </aside>
      <main className="workbench-shell__main min-w-0 flex-1 overflow-auto">{children}</main>
    </div>
  );
}
