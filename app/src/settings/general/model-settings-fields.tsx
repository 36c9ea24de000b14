// One field of the model form: its row (label and description) and its input.
import type { AnyFieldApi } from '@tanstack/react-form';

import { SettingsFieldRow } from '../frame/settings-layout';

export function TextField({ field, title, description, placeholder, numeric, file }: { field: AnyFieldApi; title: string; description: string; placeholder: string; numeric?: boolean; file?: string | null }) {
  const id = `model-settings-${field.name}`;
  const error = field.state.meta.errors[0] as { message?: string } | string | undefined;
  const errorText = typeof error === 'string' ? error : error?.message;
  return (
    <div className="flex h-full flex-col gap-1.5">
      <SettingsFieldRow title={title} description={description} htmlFor={id} />
      <input
        id={id}
        name={field.name}
        className="mt-auto h-9 rounded-md border border-border bg-background px-3 text-sm aria-[invalid=true]:border-destructive"
        type={numeric ? 'number' : 'text'}
        min={numeric ? 0 : undefined}
        step={numeric ? 1 : undefined}
        inputMode={numeric ? 'numeric' : undefined}
        placeholder={placeholder}
        value={field.state.value as string}
        aria-invalid={errorText ? true : undefined}
        onBlur={field.handleBlur}
        onChange={(event) => field.handleChange(event.target.value)}
      />
      {file ? <p className="font-mono text-xs text-muted-foreground" data-testid={`${id}-file`}>{file}</p> : null}
      {errorText ? <p className="text-xs text-destructive">{errorText}</p> : null}
    </div>
  );
}

export function SwitchField({ field, title, description, disabled }: { field: AnyFieldApi; title: string; description: string; disabled?: boolean }) {
  const id = `model-settings-${field.name}`;
  const on = Boolean(field.state.value);
  return (
    <div className="flex items-center justify-between gap-3">
      <div className="min-w-0 flex-1">
        <SettingsFieldRow title={title} description={description} htmlFor={id} />
      </div>
      <button
        id={id}
        type="button"
        role="switch"
        aria-checked={on}
        aria-label={title}
        disabled={disabled}
        data-state={on ? 'checked' : 'unchecked'}
        onClick={() => field.handleChange(!on)}
        className="relative h-5 w-9 shrink-0 rounded-full bg-muted transition-colors disabled:opacity-50 data-[state=checked]:bg-primary"
      >
        <span className="absolute left-0.5 top-0.5 size-4 rounded-full bg-background shadow transition-transform data-[on=true]:translate-x-4" data-on={on} />
      </button>
    </div>
  );
}
