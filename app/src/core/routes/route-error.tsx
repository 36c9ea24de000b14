import type { ErrorComponentProps } from '@tanstack/react-router';

import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';

export function RouteErrorView({ error, reset }: ErrorComponentProps) {
  return (
    <div role="alert" className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center text-sm">
      <p className="max-w-md text-muted-foreground">{errorMessageText(error)}</p>
      <Button variant="outline" size="sm" onClick={reset}>
        重试
      </Button>
    </div>
  );
}
