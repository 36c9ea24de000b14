// Rendering helpers for the timeline's component tests.
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';

import { TooltipProvider } from '@/ui/tooltip';

class NoopResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

export function installLayoutStubs(): void {
  if (!('ResizeObserver' in globalThis)) Object.assign(globalThis, { ResizeObserver: NoopResizeObserver });
}

export const renderWithTooltips = (ui: ReactElement) => render(ui, { wrapper: TooltipProvider });
