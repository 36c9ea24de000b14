import { Check } from 'lucide-react';

import { cn } from '@/lib/cn';
import type { QuestionItem } from '../timeline/chat-message-list-props';

export interface QuestionOptionsProps {
  options: NonNullable<QuestionItem['options']>;
  chosen: readonly string[];
  focused: number | null;
  disabled: boolean;
  onChoose(label: string): void;
  onFocus(index: number | null): void;
}

export function QuestionOptions({ options, chosen, focused, disabled, onChoose, onFocus }: QuestionOptionsProps) {
  return (
    <div className="flex flex-col gap-1.5">
      {options.map((option, index) => {
        const selected = chosen.includes(option.label);
        return (
          <button
            key={`${index}:${option.label}`}
            type="button"
            disabled={disabled}
            aria-pressed={selected}
            data-selected={selected ? '' : undefined}
            data-focused={focused === index ? '' : undefined}
            onClick={() => onChoose(option.label)}
            onFocus={() => onFocus(index)}
            onMouseEnter={() => onFocus(index)}
            className={cn(
              'flex items-start gap-2 rounded-lg border border-border px-3 py-2 text-left text-sm transition-colors disabled:opacity-50',
              'data-[focused]:bg-accent data-[selected]:border-primary',
            )}
          >
            <span className={cn('mt-0.5 flex size-4 shrink-0 items-center justify-center rounded-sm border border-border', selected && 'bg-primary text-primary-foreground')}>
              {selected ? <Check className="size-3" aria-hidden /> : null}
            </span>
            <span className="min-w-0">
              <span className="block font-medium">{option.label}</span>
              {option.description ? <span className="block text-xs text-muted-foreground">{option.description}</span> : null}
            </span>
          </button>
        );
      })}
    </div>
  );
}
