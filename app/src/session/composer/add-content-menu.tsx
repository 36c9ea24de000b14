import { Eraser, Inbox, Paperclip, Plus } from 'lucide-react';
import { memo } from 'react';

import { buttonVariants } from '@/ui/button';
import { DeferredMenu } from '@/ui/deferred-menu';

export interface AddContentMenuProps {
  disabled: boolean;
  canClear: boolean;
  onClear: () => void;
  /** Opens the local-file chooser. */
  onAddFiles?: () => void;
  /** Opens the shared-inbox chooser; offered only with a workspace connection. */
  onUploadInbox?: () => void;
}

const triggerClass = buttonVariants({ variant: 'ghost', size: 'icon-sm' });

/** The "+" menu of the composer. File entries join "清空" here. */
export const AddContentMenu = memo(function AddContentMenu({ disabled, canClear, onClear, onAddFiles, onUploadInbox }: AddContentMenuProps) {
  return (
    <DeferredMenu label="添加内容" disabled={disabled} className={triggerClass} trigger={<Plus className="size-4" aria-hidden />}>
      {({ MenuContent, MenuItem }) => (
        <MenuContent side="top">
          {onAddFiles ? (
            <MenuItem onClick={onAddFiles}>
              <Paperclip aria-hidden />
              添加本地文件
            </MenuItem>
          ) : null}
          {onUploadInbox ? (
            <MenuItem onClick={onUploadInbox}>
              <Inbox aria-hidden />
              上传到共享收件箱
            </MenuItem>
          ) : null}
          <MenuItem disabled={!canClear} onClick={onClear}>
            <Eraser aria-hidden />
            清空
          </MenuItem>
        </MenuContent>
      )}
    </DeferredMenu>
  );
});
