import { useForm } from '@tanstack/react-form';
import { useEffect } from 'react';
import { toast } from 'sonner';

import { cn } from '@/lib/cn';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { automationFormSchema, FIELD_ERROR_PREFIX, formValuesOf, type AutomationFormValues } from './automation-form-schema';
import type { AutomationDraft } from './drafts';
import { WEEKDAYS, type WeekdayId } from './schedule';

interface Props {
  open: boolean;
  editing: boolean;
  draft: AutomationDraft;
  enabled: boolean;
  onOpenChange: (open: boolean) => void;
  onSave: (values: AutomationFormValues) => Promise<void>;
}

const firstMessage = (errors: unknown[]) => {
  const first = errors[0] as { message?: string } | string | undefined;
  return typeof first === 'string' ? first : (first?.message ?? '');
};

function FieldErrorToast({ name, errors }: { name: keyof AutomationFormValues; errors: unknown[] }) {
  const message = firstMessage(errors);
  useEffect(() => {
    if (message) toast.error(`${FIELD_ERROR_PREFIX[name]}：${message}`);
  }, [name, message]);
  return null;
}

const inputClass = 'w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm';

export function AutomationEditorDialog({ open, editing, draft, enabled, onOpenChange, onSave }: Props) {
  const form = useForm({
    defaultValues: formValuesOf(draft),
    validators: { onBlur: automationFormSchema, onSubmit: automationFormSchema },
    onSubmit: async ({ value }) => onSave(value),
  });
  const text = (name: 'name' | 'description' | 'prompt', label: string, max: number, placeholder: string, multiline = false) => (
    <form.Field name={name}>
      {(field) => (
        <label className="block space-y-1 text-sm">
          <span>{label}</span>
          {multiline ? (
            <textarea className={cn(inputClass, 'min-h-24')} maxLength={max} placeholder={placeholder} value={field.state.value} onBlur={field.handleBlur} onChange={(e) => field.handleChange(e.target.value)} />
          ) : (
            <input className={inputClass} maxLength={max} placeholder={placeholder} value={field.state.value} onBlur={field.handleBlur} onChange={(e) => field.handleChange(e.target.value)} />
          )}
          <FieldErrorToast name={name} errors={field.state.meta.errors} />
        </label>
      )}
    </form.Field>
  );
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-lg">
        <DialogTitle className="text-base font-semibold">{editing ? '编辑自动化' : '新建自动化'}</DialogTitle>
        <DialogDescription className="mb-3 text-xs text-muted-foreground">调度任务保存在当前工作区，并通过同一个桌面运行时执行。</DialogDescription>
        <form
          className="space-y-3"
          onSubmit={(e) => {
            e.preventDefault();
            void form.handleSubmit();
          }}
        >
          {text('name', '名称', 80, '每日计划简报')}
          {text('description', '描述', 500, '简要说明这个自动化的目标和使用场景')}
          {text('prompt', '提示词', 2000, '描述自动化要完成的任务', true)}
          <form.Field name="scheduleMode">
            {(mode) => (
              <div className="space-y-2">
                <div role="tablist" className="inline-flex rounded-md border border-border p-0.5 text-sm">
                  {(['daily', 'interval'] as const).map((value) => (
                    <button key={value} type="button" role="tab" aria-selected={mode.state.value === value} className={cn('rounded px-3 py-1', mode.state.value === value && 'bg-accent font-medium')} onClick={() => mode.handleChange(value)}>
                      {value === 'daily' ? '每天' : '间隔'}
                    </button>
                  ))}
                </div>
                {mode.state.value === 'daily' ? (
                  <div className="space-y-2">
                    <form.Field name="scheduleTime">
                      {(field) => (
                        <label className="block space-y-1 text-sm">
                          <span>时间</span>
                          <input type="time" className={inputClass} value={field.state.value} onBlur={field.handleBlur} onChange={(e) => field.handleChange(e.target.value)} />
                          <FieldErrorToast name="scheduleTime" errors={field.state.meta.errors} />
                        </label>
                      )}
                    </form.Field>
                    <form.Field name="scheduleDays">
                      {(field) => (
                        <fieldset className="space-y-1 text-sm">
                          <legend>日期</legend>
                          <div className="flex flex-wrap gap-2">
                            {WEEKDAYS.map((day) => (
                              <label key={day.id} className="flex items-center gap-1">
                                <input
                                  type="checkbox"
                                  checked={field.state.value.includes(day.id)}
                                  onBlur={field.handleBlur}
                                  onChange={(e) => {
                                    const set = new Set<WeekdayId>(field.state.value);
                                    if (e.target.checked) set.add(day.id);
                                    else set.delete(day.id);
                                    field.handleChange(WEEKDAYS.filter((d) => set.has(d.id)).map((d) => d.id));
                                  }}
                                />
                                {day.label}
                              </label>
                            ))}
                          </div>
                          <FieldErrorToast name="scheduleDays" errors={field.state.meta.errors} />
                        </fieldset>
                      )}
                    </form.Field>
                  </div>
                ) : (
                  <form.Field name="intervalHours">
                    {(field) => (
                      <label className="block space-y-1 text-sm">
                        <span>间隔小时数</span>
                        <input type="number" min={1} max={24} step={1} placeholder="6" className={inputClass} value={field.state.value} onBlur={field.handleBlur} onChange={(e) => field.handleChange(e.target.value)} />
                        <FieldErrorToast name="intervalHours" errors={field.state.meta.errors} />
                      </label>
                    )}
                  </form.Field>
                )}
              </div>
            )}
          </form.Field>
          <div className="flex justify-end gap-2 pt-2">
            {editing ? (
              <Button variant="outline" onClick={() => onOpenChange(false)}>
                取消
              </Button>
            ) : null}
            <form.Subscribe selector={(state) => [state.canSubmit, state.isSubmitting] as const}>
              {([canSubmit, submitting]) => (
                <Button type="submit" disabled={!canSubmit || submitting || !enabled}>
                  {submitting ? '保存中...' : editing ? '保存自动化' : '创建自动化'}
                </Button>
              )}
            </form.Subscribe>
          </div>
        </form>
      </DialogContent>
    </Dialog>
  );
}
