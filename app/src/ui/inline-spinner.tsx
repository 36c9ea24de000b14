import { LoaderCircle } from 'lucide-react';

import { cn } from '@/lib/cn';

export function InlineSpinner({ label = 'Loading', className }: { label?: string; className?: string }) {
  return <LoaderCircle role="status" aria-label={label} className={cn('size-4 animate-spin', className)} />;
}
