import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

import { hostBridge } from './core/bridge/host';
import './styles.css';

// A minimal page proving the road from the page to the core; the workbench
// replaces it.
function BuildInfo() {
  const [info, setInfo] = useState<string>('');
  useEffect(() => {
    const bridge = hostBridge();
    if (!bridge) {
      setInfo('web preview');
      return;
    }
    bridge.invoke<{ version: string }>('app_build_info').then(
      (result) => setInfo(`Corvina ${result.version}`),
      (error: unknown) => setInfo(String(error)),
    );
  }, []);
  return (
    <main className="flex h-screen items-center justify-center font-sans text-sm" data-testid="build-info">
      {info}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <BuildInfo />
  </StrictMode>,
);
