import type { ReactNode } from 'react';

import { deferredKit, useKitOnPress } from './deferred-kit';
import type * as PopoverParts from './popover';

/** The popover's parts, handed to a deferred popover's content once they are loaded. */
export type PopoverKit = typeof PopoverParts;

type DataAttributes = { [name: `data-${string}`]: string | undefined };

const popoverKit = deferredKit<PopoverKit>(() => import('./popover'));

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
  const [kit, press] = useKitOnPress(popoverKit);
  if (!kit) {
    return (
      <button
        type="button"
        aria-label={label}
        aria-haspopup="dialog"
        aria-expanded={false}
        className={className}
        {...data}
        onPointerEnter={() => void popoverKit.load().catch(() => {})}
        onFocus={() => void popoverKit.load().catch(() => {})}
        onClick={press}
      >
        {trigger}
      </button>
    );
  }
  return (
    <kit.Popover defaultOpen>
      <kit.PopoverTrigger aria-label={label} className={className} {...data}>
        {trigger}
      </kit.PopoverTrigger>
      {children(kit)}
    </kit.Popover>
  );
}
