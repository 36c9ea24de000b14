import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { Dialog, DialogContent, DialogTitle } from './dialog';

describe('DialogContent', () => {
  it('stays open while a notice\'s button is pressed, and closes on a press anywhere else outside', async () => {
    const onOpenChange = vi.fn();
    const outside = vi.fn();
    render(
      <>
        <ol data-sonner-toaster="">
          <li>
            <button type="button">在文件夹中显示</button>
          </li>
        </ol>
        <p>页面</p>
        <Dialog open onOpenChange={onOpenChange}>
          <DialogContent aria-describedby={undefined} onPointerDownOutside={outside}>
            <DialogTitle>共享工作区</DialogTitle>
          </DialogContent>
        </Dialog>
      </>,
    );
    const notice = screen.getByRole('button', { name: '在文件夹中显示', hidden: true });
    // The dialog listens for outside presses from its next turn on.
    await vi.waitFor(() => {
      fireEvent.pointerDown(notice);
      expect(outside).toHaveBeenCalled();
    });
    expect(onOpenChange).not.toHaveBeenCalled();

    fireEvent.pointerDown(screen.getByText('页面'));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});
