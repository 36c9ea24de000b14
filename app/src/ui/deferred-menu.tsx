import type { ReactNode } from 'react';

import { deferredKit, useKitOnPress } from './deferred-kit';
import type * as MenuParts from './menu';

/** The menu's parts, handed to a deferred menu's content once they are loaded. */
export type MenuKit = typeof MenuParts;

const menuKit = deferredKit<MenuKit>(() => import('./menu'));

/**
 * A menu made on the first press of its button, and open from then on like
 * any other. Until then the button is a plain one with the same label, look
 * and content, and the menu's code is not loaded: the workbench's first frame
 * and a list of hundreds of rows with a menu each draw much faster without a
 * menu behind every button. `children` draws the menu's content from its parts.
 */
export function DeferredMenu({
  label,
  className,
  disabled,
  trigger,
  children,
}: {
  label: string;
  className?: string;
  disabled?: boolean;
  trigger: ReactNode;
  children: (kit: MenuKit) => ReactNode;
}) {
  const [kit, press] = useKitOnPress(menuKit);
  if (!kit) {
    return (
      <button
        type="button"
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={false}
        disabled={disabled}
        className={className}
        onPointerEnter={() => void menuKit.load().catch(() => {})}
        onFocus={() => void menuKit.load().catch(() => {})}
        onClick={press}
      >
        {trigger}
      </button>
    );
  }
  return (
    <kit.Menu defaultOpen>
      <kit.MenuTrigger aria-label={label} disabled={disabled} className={className}>
        {trigger}
      </kit.MenuTrigger>
      {children(kit)}
    </kit.Menu>
  );
}
