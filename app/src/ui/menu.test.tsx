import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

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
