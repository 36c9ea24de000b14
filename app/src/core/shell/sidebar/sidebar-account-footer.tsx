import { useSelector } from '@tanstack/react-store';
import { ChevronsUpDown, Download, LoaderCircle, LogOut, Monitor, Moon, RefreshCw, Settings2, Sun } from 'lucide-react';

import { DeferredMenu } from '@/ui/deferred-menu';
import type { ThemeMode } from '../../bridge/preferences';
import { useAuth } from '../../sign-in/auth-context';
import { appStore } from '../../store/app-store';
import { accountLabels } from '../account-labels';
import type { ShellOperations } from '../shell-operations';
import type { UpdateSidebarItem } from '../update/update-sidebar-item';

export const themeModeOptions: { value: ThemeMode; label: string; icon: typeof Sun }[] = [
  { value: 'light', label: '浅色', icon: Sun },
  { value: 'dark', label: '深色', icon: Moon },
  { value: 'system', label: '跟随系统', icon: Monitor },
];

const UPDATE_ICONS = { download: Download, spinner: LoaderCircle, restart: RefreshCw };

export function SidebarAccountFooter({ operations, updateItem, onUpdate }: { operations: ShellOperations; updateItem: UpdateSidebarItem | null; onUpdate: () => void }) {
  const auth = useAuth();
  const themeMode = useSelector(appStore, (s) => s.themeMode);
  const labels = accountLabels(auth.session);
  const UpdateIcon = updateItem ? UPDATE_ICONS[updateItem.icon] : null;
  return (
    <div className="border-t border-border p-2">
      <DeferredMenu
        label="账户菜单"
        className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent"
        trigger={
          <>
            <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-muted text-xs font-semibold">{labels.initial}</span>
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="truncate text-sm font-medium">{labels.displayName}</span>
              <span className="truncate text-xs text-muted-foreground">{labels.secondary}</span>
            </span>
            <ChevronsUpDown className="size-4 text-muted-foreground" aria-hidden />
          </>
        }
      >
        {({ MenuContent, MenuItem, MenuLabel, MenuRadioGroup, MenuRadioItem, MenuSeparator }) => (
          <MenuContent side="top" align="end" sideOffset={8}>
            <MenuLabel className="text-sm font-medium text-foreground">{labels.displayName}</MenuLabel>
            <MenuLabel>{labels.secondary}</MenuLabel>
            <MenuSeparator />
            <MenuItem onClick={() => operations.openSettings('general')}>
              <Settings2 aria-hidden />
              设置
            </MenuItem>
            {updateItem && UpdateIcon ? (
              <MenuItem onClick={onUpdate} data-update-entry="">
                <UpdateIcon aria-hidden className={updateItem.icon === 'spinner' ? 'animate-spin' : undefined} />
                {updateItem.label}
              </MenuItem>
            ) : null}
            <MenuSeparator />
            <MenuLabel>主题</MenuLabel>
            <MenuRadioGroup
              value={themeMode}
              onValueChange={(value: unknown) => {
                if (value === 'light' || value === 'dark' || value === 'system') operations.setTheme(value);
              }}
            >
              {themeModeOptions.map(({ value, label, icon: Icon }) => (
                <MenuRadioItem key={value} value={value}>
                  <Icon aria-hidden />
                  {label}
                </MenuRadioItem>
              ))}
            </MenuRadioGroup>
            <MenuSeparator />
            <MenuItem destructive disabled={auth.logoutBusy} onClick={operations.logout}>
              <LogOut aria-hidden />
              {auth.logoutBusy ? '退出中...' : '退出登录'}
            </MenuItem>
          </MenuContent>
        )}
      </DeferredMenu>
    </div>
  );
}
