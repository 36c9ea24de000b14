// Renders part views the way the app mounts them: tooltips need their provider.
import { render, type RenderOptions } from '@testing-library/react';
import type { ReactElement, ReactNode } from 'react';

import { TooltipProvider } from '@/ui/tooltip';

const Providers = ({ children }: { children: ReactNode }) => <TooltipProvider>{children}</TooltipProvider>;

export const renderPart = (ui: ReactElement, options?: RenderOptions) => render(ui, { wrapper: Providers, ...options });
