// Asks the user before the engine runs what an imported workspace brings:
// MCP servers started from a command and plugins.
import { useSyncExternalStore } from 'react';

import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';

interface ConsentRequest {
  title: string;
  items: string[];
  answer(ok: boolean): void;
}

let current: ConsentRequest | null = null;
const listeners = new Set<() => void>();
const publish = (next: ConsentRequest | null) => {
  current = next;
  for (const listener of listeners) listener();
};

/** Resolves true when the user agrees; a newer request answers an older one with false. */
export function requestRunnableConsent(title: string, items: string[]): Promise<boolean> {
  current?.answer(false);
  return new Promise((resolve) => {
    const request: ConsentRequest = {
      title,
      items,
      answer(ok) {
        if (current === request) publish(null);
        resolve(ok);
      },
    };
    publish(request);
  });
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

export function RunnableConsentDialog() {
  const request = useSyncExternalStore(subscribe, () => current);
  if (!request) return null;
  return (
    <Dialog open onOpenChange={(open) => !open && request.answer(false)}>
      <DialogContent data-testid="runnable-consent">
        <DialogTitle className="text-base font-semibold">{request.title}</DialogTitle>
        <DialogDescription className="mt-2 text-sm text-muted-foreground">启动引擎后会运行下列命令和插件。只有信任它们的来源时才继续。</DialogDescription>
        <ul className="mt-3 list-disc pl-5 font-mono text-xs">
          {request.items.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="ghost" onClick={() => request.answer(false)}>
            暂不启动
          </Button>
          <Button onClick={() => request.answer(true)}>信任并启动</Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
