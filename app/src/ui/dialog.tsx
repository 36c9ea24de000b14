import * as DialogPrimitive from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ComponentPropsWithoutRef, ReactNode } from 'react';

import { cn } from '@/lib/cn';

export const Dialog = DialogPrimitive.Root;
export const DialogTitle = DialogPrimitive.Title;
export const DialogDescription = DialogPrimitive.Description;

type PointerDownOutside = Parameters<NonNullable<ComponentPropsWithoutRef<typeof DialogPrimitive.Content>['onPointerDownOutside']>>[0];

export function DialogContent({
  className,
  children,
  showClose = true,
  onPointerDownOutside,
  ...props
}: ComponentPropsWithoutRef<typeof DialogPrimitive.Content> & { showClose?: boolean; children: ReactNode }) {
  // A notice's button (a saved file's "在文件夹中显示") is pressed without
  // closing the dialog the notice came from.
  const keepOpenForNotices = (event: PointerDownOutside) => {
    if (event.target instanceof Element && event.target.closest('[data-sonner-toaster]')) event.preventDefault();
    onPointerDownOutside?.(event);
  };
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/40" />
      <DialogPrimitive.Content
        className={cn(
          'fixed left-1/2 top-1/2 z-50 w-[calc(100vw-2rem)] max-w-md -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-background p-5 shadow-lg',
          className,
        )}
        {...props}
        onPointerDownOutside={keepOpenForNotices}
      >
        {children}
        {showClose ? (
          <DialogPrimitive.Close className="absolute right-3 top-3 rounded p-1 opacity-70 hover:opacity-100" aria-label="关闭">
            <X className="size-4" aria-hidden />
          </DialogPrimitive.Close>
        ) : null}
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}
