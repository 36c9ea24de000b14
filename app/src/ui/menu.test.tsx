import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { DeferredMenu } from './deferred-menu';
import { DeferredPopover } from './deferred-popover';
import { Menu, MenuContent, MenuRadioGroup, MenuRadioItem, MenuTrigger } from './menu';

describe('MenuRadioItem', () => {
  it.each(['light', 'dark', 'system'])('marks only the chosen theme %s with a check', async (chosen) => {
    render(
      <Menu defaultOpen>
        <MenuTrigger>主题</MenuTrigger>
        <MenuContent>
          <MenuRadioGroup value={chosen}>
            {['light', 'dark', 'system'].map((value) => (
              <MenuRadioItem key={value} value={value}>
                {value}
              </MenuRadioItem>
            ))}
          </MenuRadioGroup>
        </MenuContent>
      </Menu>,
    );
    const items = await screen.findAllByRole('menuitemradio');
    expect(items).toHaveLength(3);
    for (const item of items) {
      const isChosen = item.textContent === chosen;
      expect(item).toHaveAttribute('aria-checked', String(isChosen));
      expect(within(item).queryByTestId('menu-radio-check') !== null).toBe(isChosen);
    }
  });
});

describe('DeferredMenu', () => {
  it('opens on the first press of its button, and its items act', async () => {
    const rename = vi.fn();
    render(
      <DeferredMenu label="工作区操作" trigger="…">
        {({ MenuContent, MenuItem }) => (
          <MenuContent>
            <MenuItem onClick={rename}>编辑名称</MenuItem>
            <MenuItem>移除工作区</MenuItem>
          </MenuContent>
        )}
      </DeferredMenu>,
    );
    expect(screen.queryByRole('menuitem')).toBeNull();
    expect(screen.getByRole('button', { name: '工作区操作' })).toHaveAttribute('aria-haspopup', 'menu');
    fireEvent.click(screen.getByRole('button', { name: '工作区操作' }));
    expect((await screen.findAllByRole('menuitem')).map((item) => item.textContent)).toEqual(['编辑名称', '移除工作区']);
    expect(screen.getByRole('button', { name: '工作区操作' })).toHaveAttribute('aria-expanded', 'true');
    fireEvent.click(screen.getByRole('menuitem', { name: '编辑名称' }));
    expect(rename).toHaveBeenCalledTimes(1);
  });

  it('keeps the look of its button and shows nothing while disabled', async () => {
    const content = vi.fn(() => null);
    render(
      <DeferredMenu label="添加 worker" disabled className="size-7 rounded-md" trigger={<span data-testid="icon" />}>
        {content}
      </DeferredMenu>,
    );
    const button = screen.getByRole('button', { name: '添加 worker' });
    expect(button).toBeDisabled();
    expect(button).toHaveClass('size-7', 'rounded-md');
    expect(within(button).getByTestId('icon')).toBeInTheDocument();
    fireEvent.click(button);
    // A press on a disabled button makes nothing; give a made menu the chance to load before looking.
    await import('./menu');
    await Promise.resolve();
    expect(content).not.toHaveBeenCalled();
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('DeferredPopover', () => {
  it('opens on the first press of its button with its content, keeping the button\'s attributes', async () => {
    render(
      <DeferredPopover label="技能: 2 个，点击查看列表" data={{ 'data-kind': 'skill' }} className="rounded-full" trigger="技能 2">
        {({ PopoverContent, PopoverTitle }) => (
          <PopoverContent>
            <PopoverTitle>技能</PopoverTitle>
            <ul>
              <li>docx</li>
              <li>pdf</li>
            </ul>
          </PopoverContent>
        )}
      </DeferredPopover>,
    );
    const before = screen.getByRole('button', { name: '技能: 2 个，点击查看列表' });
    expect(before).toHaveAttribute('data-kind', 'skill');
    expect(before).toHaveTextContent('技能 2');
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(before);
    const popup = await screen.findByRole('dialog');
    expect([...popup.querySelectorAll('li')].map((item) => item.textContent)).toEqual(['docx', 'pdf']);
    const after = screen.getByRole('button', { name: '技能: 2 个，点击查看列表' });
    expect(after).toHaveAttribute('data-kind', 'skill');
    expect(after).toHaveClass('rounded-full');
    expect(after).toHaveAttribute('aria-expanded', 'true');
  });
});
