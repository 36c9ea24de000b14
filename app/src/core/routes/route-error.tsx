import { useRouter, type ErrorComponentProps } from '@tanstack/react-router';

import { errorMessageText } from '@/lib/redact';
import { Button } from '@/ui/button';

export function RouteErrorView({ error }: ErrorComponentProps) {
  const router = useRouter();
  return (
    <div role="alert" className="flex h-full flex-col items-center justify-center gap-3 p-8 text-center text-sm">
      <p className="max-w-md text-muted-foreground">{errorMessageText(error)}</p>
      {/* Runs the loaders again (resetting the boundary alone would show the failed load's error again). */}
      <Button variant="outline" size="sm" onClick={() => void router.invalidate()}>
        重试
      </Button>
    </div>
  );
}
