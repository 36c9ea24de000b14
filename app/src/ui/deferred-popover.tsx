import { lazy, Suspense, useState, type ComponentType, type ReactNode } from 'react';

import type * as PopoverParts from './popover';

/** The popover's parts, handed to a deferred popover's content once they are loaded. */
export type PopoverKit = typeof PopoverParts;

type DataAttributes = { [name: `data-${string}`]: string | undefined };
type OpenPopoverProps = { label: string; className?: string; data?: DataAttributes; trigger: ReactNode; children: (kit: PopoverKit) => ReactNode };

let popoverModule: Promise<PopoverKit> | null = null;

/** Loads the popover's code (once); a pointer over a popover's button asks for it ahead of the press. */
export function loadPopoverKit(): Promise<PopoverKit> {
  popoverModule ??= import('./popover');
  return popoverModule;
}

const OpenPopover = lazy(async (): Promise<{ default: ComponentType<OpenPopoverProps> }> => {
  const kit = await loadPopoverKit();
  return {
    default: function OpenPopover({ label, className, data, trigger, children }: OpenPopoverProps) {
      return (
        <kit.Popover defaultOpen>
          <kit.PopoverTrigger aria-label={label} className={className} {...data}>
            {trigger}
          </kit.PopoverTrigger>
          {children(kit)}
        </kit.Popover>
      );
    },
  };
});

/**
 * A popover made on the first press of its button, and open from then on
 * like any other. Until then the button is a plain one with the same label,
 * look and content, and the popover's code is not loaded, so a screen that
 * shows such buttons draws its first frame without it. `children` draws the
 * popover's content from its parts.
 */
export function DeferredPopover({
  label,
  className,
  data,
  trigger,
  children,
}: {
  label: string;
  className?: string;
  /** `data-*` attributes of the button. */
  data?: DataAttributes;
  trigger: ReactNode;
  children: (kit: PopoverKit) => ReactNode;
}) {
  const [made, setMade] = useState(false);
  const plain = (
    <button
      type="button"
      aria-label={label}
      aria-haspopup="dialog"
      aria-expanded={false}
      className={className}
      {...data}
      onPointerEnter={() => void loadPopoverKit()}
      onFocus={() => void loadPopoverKit()}
      onClick={() => setMade(true)}
    >
      {trigger}
    </button>
  );
  if (!made) return plain;
  return (
    <Suspense fallback={plain}>
      <OpenPopover label={label} className={className} data={data} trigger={trigger}>
        {children}
      </OpenPopover>
    </Suspense>
  );
}
