import { Command } from 'cmdk';
import { ChevronDown } from 'lucide-react';
import { memo, useMemo, useState } from 'react';

import { formatModelRef, type ModelOption, type ModelRef } from '@/clients/prompts/models';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogTitle } from '@/ui/dialog';
import { ProviderLogoImage } from './provider-logo-image';

export interface ModelPickerProps {
  options: ModelOption[];
  value: ModelRef | null;
  disabled: boolean;
  onSelect: (ref: ModelRef) => void;
}

function byProvider(options: ModelOption[]) {
  const groups = new Map<string, ModelOption[]>();
  for (const option of options) groups.set(option.providerLabel, [...(groups.get(option.providerLabel) ?? []), option]);
  return [...groups];
}

/** The model button and its searchable dialog, grouped by provider. */
export const ModelPicker = memo(function ModelPicker({ options, value, disabled, onSelect }: ModelPickerProps) {
  const [open, setOpen] = useState(false);
  const current = value ? formatModelRef(value) : null;
  const selected = options.find((option) => option.value === current) ?? null;
  const groups = useMemo(() => byProvider(options), [options]);
  return (
    <>
      <Button variant="ghost" size="sm" aria-label="选择模型" disabled={disabled} onClick={() => setOpen(true)} className="max-w-56 gap-1.5">
        {value ? <ProviderLogoImage providerId={value.providerID} /> : null}
        <span className="truncate">{selected?.modelLabel ?? current ?? '模型'}</span>
        <ChevronDown className="size-3.5 opacity-60" aria-hidden />
      </Button>
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent className="max-w-lg p-0" aria-describedby={undefined}>
          <DialogTitle className="px-4 pt-4 text-sm font-semibold">选择模型</DialogTitle>
          <Command className="flex flex-col" label="选择模型">
            <Command.Input placeholder="搜索模型" className="m-3 rounded-md border border-border bg-background px-3 py-2 text-sm outline-none" />
            <Command.List className="max-h-80 overflow-y-auto px-2 pb-3">
              <Command.Empty className="px-2 py-6 text-center text-sm text-muted-foreground">没有匹配的模型。</Command.Empty>
              {groups.map(([providerLabel, entries]) => (
                <Command.Group key={providerLabel} heading={providerLabel} className="text-xs text-muted-foreground [&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1">
                  {entries.map((option) => (
                    <Command.Item
                      key={option.value}
                      value={[option.providerLabel, option.modelLabel, option.providerID, option.modelID].join(' ')}
                      onSelect={() => {
                        onSelect(option.ref);
                        setOpen(false);
                      }}
                      className="flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm text-foreground data-[selected=true]:bg-accent"
                    >
                      <ProviderLogoImage providerId={option.providerID} />
                      <span className="flex-1 truncate">{option.modelLabel}</span>
                      {option.value === current ? <span className="text-xs text-muted-foreground">当前</span> : null}
                    </Command.Item>
                  ))}
                </Command.Group>
              ))}
            </Command.List>
          </Command>
        </DialogContent>
      </Dialog>
    </>
  );
});
