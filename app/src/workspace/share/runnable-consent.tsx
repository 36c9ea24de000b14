// Asks the user before the engine runs, reads or sends what an import
// brings: processes it would start, plugins, and files or variables it
// would send to an address.
import { useSyncExternalStore } from 'react';

import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';

export interface ConsentTexts {
  description: string;
  decline: string;
  agree: string;
  /** A note under the items (files left out), when there is one. */
  note?: string;
}

// An imported workspace waiting to start.
const startTexts: ConsentTexts = {
  description: '启动引擎后会运行下列命令和插件，读取下列文件或环境变量并发往所列地址。只有信任它们的来源时才继续。',
  decline: '暂不启动',
  agree: '信任并启动',
};

interface ConsentRequest {
  title: string;
  items: string[];
  texts: ConsentTexts;
  answer(ok: boolean): void;
}

let current: ConsentRequest | null = null;
const listeners = new Set<() => void>();
const publish = (next: ConsentRequest | null) => {
  current = next;
  for (const listener of listeners) listener();
};

/** Resolves true when the user agrees; a newer request answers an older one with false. */
export function requestRunnableConsent(title: string, items: string[], texts: ConsentTexts = startTexts): Promise<boolean> {
  current?.answer(false);
  return new Promise((resolve) => {
    const request: ConsentRequest = {
      title,
      items,
      texts,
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
        <DialogDescription className="mt-2 text-sm text-muted-foreground">{request.texts.description}</DialogDescription>
        <ul className="mt-3 list-disc space-y-1 pl-5 font-mono text-xs">
          {request.items.map((item) => (
            <li key={item} className="break-all">
              {item}
            </li>
          ))}
        </ul>
        {request.texts.note ? <p className="mt-3 text-sm text-muted-foreground">{request.texts.note}</p> : null}
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="ghost" onClick={() => request.answer(false)}>
            {request.texts.decline}
          </Button>
          <Button onClick={() => request.answer(true)}>{request.texts.agree}</Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
