import { Eye, EyeOff, Trash2 } from 'lucide-react';
import { useState } from 'react';

import { Button } from '@/ui/button';
import { isMaskedRow, rowId, type KeyValueRow } from './mcp-form';

export interface McpKeyValueRowsProps {
  list: 'headers' | 'environment' | 'oauth';
  label: string;
  hint: string;
  keyPlaceholder: string;
  valuePlaceholder: string;
  emptyText: string;
  rows: KeyValueRow[];
  onChange: (rows: KeyValueRow[]) => void;
}

const inputClass = 'h-8 min-w-0 flex-1 rounded-md border border-border bg-background px-2 text-sm';

/** Key/value rows; values that look like credentials stay hidden until shown. */
export function McpKeyValueRows({ list, label, hint, keyPlaceholder, valuePlaceholder, emptyText, rows, onChange }: McpKeyValueRowsProps) {
  const [shown, setShown] = useState<Set<string>>(new Set());
  const update = (id: string, patch: Partial<KeyValueRow>) => onChange(rows.map((row) => (row.id === id ? { ...row, ...patch } : row)));
  const toggle = (id: string) =>
    setShown((prev) => {
      const next = new Set(prev);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  return (
    <div className="flex flex-col gap-2">
      <div className="text-sm font-medium">{label}</div>
      <div className="text-xs text-muted-foreground">{hint}</div>
      {rows.length === 0 ? <div className="text-xs text-muted-foreground">{emptyText}</div> : null}
      {rows.map((row) => {
        const masked = isMaskedRow(list, row.key) && !shown.has(row.id);
        return (
          <div key={row.id} className="flex items-center gap-2">
            <input className={inputClass} value={row.key} placeholder={keyPlaceholder} aria-label={`${label} 键`} onChange={(e) => update(row.id, { key: e.target.value })} />
            <input
              className={inputClass}
              type={masked ? 'password' : 'text'}
              autoComplete="off"
              value={row.value}
              placeholder={valuePlaceholder}
              aria-label={`${label} 值`}
              onChange={(e) => update(row.id, { value: e.target.value })}
            />
            {isMaskedRow(list, row.key) ? (
              <Button type="button" variant="ghost" size="icon-sm" aria-label={masked ? `显示 ${label} 值` : `隐藏 ${label} 值`} onClick={() => toggle(row.id)}>
                {masked ? <Eye className="size-4" /> : <EyeOff className="size-4" />}
              </Button>
            ) : null}
            <Button type="button" variant="ghost" size="icon-sm" aria-label={`删除 ${label} 行`} onClick={() => onChange(rows.filter((r) => r.id !== row.id))}>
              <Trash2 className="size-4" />
            </Button>
          </div>
        );
      })}
      <div>
        <Button type="button" variant="outline" size="sm" onClick={() => onChange([...rows, { id: rowId(), key: '', value: '' }])}>
          添加一行
        </Button>
      </div>
    </div>
  );
}
