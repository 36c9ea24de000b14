// The account footer with the quiet update check behind it. The check's
// states (checking, found, nothing new) live here, so each of them draws the
// footer again and not the whole shell: the first of them comes right after
// the shell's first frame.
import type { ShellOperations } from '../shell-operations';
import { updateSidebarItem } from '../update/update-sidebar-item';
import { useDesktopUpdater } from '../update/use-desktop-updater';
import { SidebarAccountFooter } from './sidebar-account-footer';

export function ShellAccountFooter({ operations, currentVersion }: { operations: ShellOperations; currentVersion: string | null | undefined }) {
  const updater = useDesktopUpdater(currentVersion);
  return <SidebarAccountFooter operations={operations} updateItem={updateSidebarItem(updater.status)} onUpdate={() => operations.openSettings('general')} />;
}
