import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { RenameDialog } from './rename-dialog';

const props = {
  open: true,
  title: '重命名工作区',
  description: '更新桌面工作台中显示的工作区名称。',
  label: '显示名称',
  placeholder: '工作区名称',
  confirmLabel: '保存工作区',
  busy: false,
  onCancel: () => {},
};

describe('RenameDialog', () => {
  it('submits the trimmed value by button and by Enter, never an empty one', () => {
    const onSubmit = vi.fn();
    render(<RenameDialog {...props} initialValue="  " onSubmit={onSubmit} />);
    const field = screen.getByLabelText('显示名称');
    expect(field.id).toBe('rename-entry-重命名工作区');
    expect(screen.getByRole('button', { name: '保存工作区' })).toBeDisabled();
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onSubmit).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  新名字 ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: '保存工作区' }));
    expect(onSubmit.mock.calls).toEqual([['新名字'], ['新名字']]);
  });

  it('shows the busy label and refuses to submit while busy', () => {
    const onSubmit = vi.fn();
    render(<RenameDialog {...props} initialValue="名字" busy onSubmit={onSubmit} />);
    const button = screen.getByRole('button', { name: '保存中...' });
    expect(button).toBeDisabled();
    fireEvent.keyDown(screen.getByLabelText('显示名称'), { key: 'Enter' });
    expect(onSubmit).not.toHaveBeenCalled();
  });
});
