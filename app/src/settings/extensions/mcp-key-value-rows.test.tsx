import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';

import type { KeyValueRow } from './mcp-form';
import { McpKeyValueRows } from './mcp-key-value-rows';

function Harness({ list, initial }: { list: 'headers' | 'environment'; initial: KeyValueRow[] }) {
  const [rows, setRows] = useState(initial);
  return (
    <McpKeyValueRows list={list} label="Headers" hint="" keyPlaceholder="k" valuePlaceholder="v" emptyText="none" rows={rows} onChange={setRows} />
  );
}

const values = () => screen.getAllByLabelText('Headers 值') as HTMLInputElement[];

describe('McpKeyValueRows', () => {
  it('hides a credential header until shown, and hides it again when its key becomes one', () => {
    render(<Harness list="headers" initial={[{ id: '1', key: 'Authorization', value: 'Bearer abc' }, { id: '2', key: 'Accept', value: 'json' }]} />);
    expect(values().map((input) => input.type)).toEqual(['password', 'text']);
    fireEvent.click(screen.getByLabelText('显示 Headers 值'));
    expect(values()[0].type).toBe('text');
    fireEvent.change(screen.getAllByLabelText('Headers 键')[1], { target: { value: 'X-Api-Key' } });
    expect(values()[1].type).toBe('password');
  });

  it('adds and removes rows', () => {
    render(<Harness list="environment" initial={[]} />);
    expect(screen.getByText('none')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '添加一行' }));
    expect(values()[0].type).toBe('password');
    fireEvent.click(screen.getByLabelText('删除 Headers 行'));
    expect(screen.queryAllByLabelText('Headers 值')).toHaveLength(0);
  });
});
