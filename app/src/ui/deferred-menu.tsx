import { lazy, Suspense, useState, type ComponentType, type ReactNode } from 'react';

import type * as MenuParts from './menu';

/** The menu's parts, handed to a deferred menu's content once they are loaded. */
export type MenuKit = typeof MenuParts;

type OpenMenuProps = { label: string; className?: string; disabled?: boolean; trigger: ReactNode; children: (kit: MenuKit) => ReactNode };

let menuModule: Promise<MenuKit> | null = null;

/** Loads the menu's code (once); a pointer over a menu's button asks for it ahead of the press. */
export function loadMenuKit(): Promise<MenuKit> {
  menuModule ??= import('./menu');
  return menuModule;
}

const OpenMenu = lazy(async (): Promise<{ default: ComponentType<OpenMenuProps> }> => {
  const kit = await loadMenuKit();
  return {
    default: function OpenMenu({ label, className, disabled, trigger, children }: OpenMenuProps) {
      return (
        <kit.Menu defaultOpen>
          <kit.MenuTrigger aria-label={label} disabled={disabled} className={className}>
            {trigger}
          </kit.MenuTrigger>
          {children(kit)}
        </kit.Menu>
      );
    },
  };
});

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
  const [made, setMade] = useState(false);
  const plain = (
    <button
      type="button"
      aria-label={label}
      aria-haspopup="menu"
      aria-expanded={false}
      disabled={disabled}
      className={className}
      onPointerEnter={() => void loadMenuKit()}
      onFocus={() => void loadMenuKit()}
      onClick={() => setMade(true)}
    >
      {trigger}
    </button>
  );
  if (!made) return plain;
  return (
    <Suspense fallback={plain}>
      <OpenMenu label={label} className={className} disabled={disabled} trigger={trigger}>
        {children}
      </OpenMenu>
    </Suspense>
  );
}
