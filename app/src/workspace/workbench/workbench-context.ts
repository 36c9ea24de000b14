import { createContext, useContext } from 'react';

import type { Workbench } from './workbench-types';

export const WorkbenchContext = createContext<Workbench | null>(null);

export function useWorkbench(): Workbench {
  const workbench = useContext(WorkbenchContext);
  if (!workbench) throw new Error('Workbench context is missing');
  return workbench;
}
