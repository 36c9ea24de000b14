import { Eraser, Inbox, Paperclip, Plus } from 'lucide-react';
import { memo } from 'react';

import { Button } from '@/ui/button';
import { Menu, MenuContent, MenuItem, MenuTrigger } from '@/ui/menu';

export interface AddContentMenuProps {
  disabled: boolean;
  canClear: boolean;
  onClear: () => void;
  /** Opens the local-file chooser. */
  onAddFiles?: () => void;
  /** Opens the shared-inbox chooser; offered only with a workspace connection. */
  onUploadInbox?: () => void;
}

/** The "+" menu of the composer. File entries join "清空" here. */
export const AddContentMenu = memo(function AddContentMenu({ disabled, canClear, onClear, onAddFiles, onUploadInbox }: AddContentMenuProps) {
  return (
    <Menu>
      <MenuTrigger render={<Button variant="ghost" size="icon-sm" aria-label="添加内容" disabled={disabled} />}>
        <Plus className="size-4" aria-hidden />
      </MenuTrigger>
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
    </Menu>
  );
});
