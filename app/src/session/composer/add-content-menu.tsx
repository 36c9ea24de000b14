import { Eraser, Plus } from 'lucide-react';
import { memo } from 'react';

import { Button } from '@/ui/button';
import { Menu, MenuContent, MenuItem, MenuTrigger } from '@/ui/menu';

export interface AddContentMenuProps {
  disabled: boolean;
  canClear: boolean;
  onClear: () => void;
}

/** The "+" menu of the composer. File entries join "清空" here. */
export const AddContentMenu = memo(function AddContentMenu({ disabled, canClear, onClear }: AddContentMenuProps) {
  return (
    <Menu>
      <MenuTrigger render={<Button variant="ghost" size="icon-sm" aria-label="添加内容" disabled={disabled} />}>
        <Plus className="size-4" aria-hidden />
      </MenuTrigger>
      <MenuContent side="top">
        <MenuItem disabled={!canClear} onClick={onClear}>
          <Eraser aria-hidden />
          清空
        </MenuItem>
      </MenuContent>
    </Menu>
  );
});
