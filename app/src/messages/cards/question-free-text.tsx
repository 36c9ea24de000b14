import { useId, type KeyboardEvent } from 'react';

export interface QuestionFreeTextProps {
  value: string;
  disabled: boolean;
  onChange(value: string): void;
  onEnter(): void;
}

export function QuestionFreeText({ value, disabled, onChange, onEnter }: QuestionFreeTextProps) {
  const id = useId();
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter that confirms an input-method composition is not a submit.
    if (event.key !== 'Enter' || event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    onEnter();
  };
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-xs text-muted-foreground">
        自定义回答
      </label>
      <input
        id={id}
        value={value}
        disabled={disabled}
        placeholder="输入回答"
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
        className="h-9 rounded-md border border-border bg-background px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
      />
    </div>
  );
}
