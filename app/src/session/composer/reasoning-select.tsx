import { memo } from 'react';

import type { VariantControl } from '@/clients/prompts/models';
import { DEFAULT_VARIANT_VALUE } from './use-composer-controls';
import { SelectField } from './select-field';

export interface ReasoningSelectProps {
  control: VariantControl;
  value: string | null;
  disabled: boolean;
  onSelect: (value: string) => void;
}

/** The reasoning level, shown only when the model offers more than one choice. */
export const ReasoningSelect = memo(function ReasoningSelect({ control, value, disabled, onSelect }: ReasoningSelectProps) {
  if (!control.adjustable || control.options.length <= 1) return null;
  return (
    <SelectField aria-label="选择推理档位" title={control.title} value={value ?? DEFAULT_VARIANT_VALUE} disabled={disabled} onChange={(event) => onSelect(event.target.value)}>
      {control.options.map((option) => (
        <option key={option.value ?? DEFAULT_VARIANT_VALUE} value={option.value ?? DEFAULT_VARIANT_VALUE} title={option.description}>
          {option.label}
        </option>
      ))}
    </SelectField>
  );
});
