import { useEffect, useState } from 'react';

import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';

export interface RenameDialogProps {
  open: boolean;
  title: string;
  description: string;
  label: string;
  placeholder: string;
  confirmLabel: string;
  initialValue: string;
  busy: boolean;
  onCancel: () => void;
  onSubmit: (value: string) => void;
}

export function renameFieldId(title: string): string {
  return `rename-entry-${title.replace(/\s+/g, '-').toLowerCase()}`;
}

export function RenameDialog({ open, title, description, label, placeholder, confirmLabel, initialValue, busy, onCancel, onSubmit }: RenameDialogProps) {
  const [value, setValue] = useState(initialValue);
  useEffect(() => {
    if (open) setValue(initialValue);
  }, [open, initialValue]);
  if (!open) return null;
  const canSubmit = value.trim() !== '' && !busy;
  const submit = () => {
    if (canSubmit) onSubmit(value.trim());
  };
  const fieldId = renameFieldId(title);
  return (
    <Dialog open onOpenChange={(next) => !next && onCancel()}>
      <DialogContent>
        <DialogTitle className="text-base font-semibold">{title}</DialogTitle>
        <DialogDescription className="mt-1 text-sm text-muted-foreground">{description}</DialogDescription>
        <label htmlFor={fieldId} className="mt-4 block text-sm font-medium">
          {label}
        </label>
        <input
          id={fieldId}
          autoFocus
          value={value}
          placeholder={placeholder}
          onChange={(event) => setValue(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              submit();
            }
          }}
          className="mt-1 w-full rounded-md border border-border bg-background px-3 py-2 text-sm outline-none focus:ring-2 focus:ring-ring"
        />
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="outline" onClick={onCancel}>
            取消
          </Button>
          <Button disabled={!canSubmit} onClick={submit}>
            {busy ? '保存中...' : confirmLabel}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
