import { Boxes, Cloud, Server, Stethoscope } from 'lucide-react';

import { DeferredMenu } from '@/ui/deferred-menu';
import { openWorkerDialog } from '../workers/worker-dialog-store';

/** Adding remote and sandbox workers, and the sandbox diagnostics. */
export function WorkerMenu({ disabled }: { disabled: boolean }) {
  return (
    <DeferredMenu
      label="添加 worker"
      disabled={disabled}
      className="inline-flex size-7 items-center justify-center rounded-md hover:bg-accent disabled:opacity-50"
      trigger={<Server className="size-4" aria-hidden />}
    >
      {({ MenuContent, MenuItem }) => (
        <MenuContent align="end">
          <MenuItem onClick={() => openWorkerDialog('remote')}>
            <Cloud aria-hidden />添加远程 worker
          </MenuItem>
          <MenuItem onClick={() => openWorkerDialog('sandbox')}>
            <Boxes aria-hidden />创建沙盒 worker
          </MenuItem>
          <MenuItem onClick={() => openWorkerDialog('diagnostics')}>
            <Stethoscope aria-hidden />沙盒诊断
          </MenuItem>
        </MenuContent>
      )}
    </DeferredMenu>
  );
}
