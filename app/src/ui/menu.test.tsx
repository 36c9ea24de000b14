import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { DeferredMenu, Menu, MenuContent, MenuItem, MenuRadioGroup, MenuRadioItem, MenuTrigger } from './menu';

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
        <MenuContent>
          <MenuItem onClick={rename}>编辑名称</MenuItem>
          <MenuItem>移除工作区</MenuItem>
        </MenuContent>
      </DeferredMenu>,
    );
    expect(screen.queryByRole('menuitem')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '工作区操作' }));
    expect((await screen.findAllByRole('menuitem')).map((item) => item.textContent)).toEqual(['编辑名称', '移除工作区']);
    expect(screen.getByRole('button', { name: '工作区操作' })).toHaveAttribute('aria-expanded', 'true');
    fireEvent.click(screen.getByRole('menuitem', { name: '编辑名称' }));
    expect(rename).toHaveBeenCalledTimes(1);
  });
});
