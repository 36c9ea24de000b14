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

const values = () => screen.getAllByLabelText('Headers value') as HTMLInputElement[];

describe('McpKeyValueRows', () => {
  it('hides a credential header until shown, and hides it again when its key becomes one', () => {
    render(<Harness list="headers" initial={[{ id: '1', key: 'Authorization', value: 'Bearer abc' }, { id: '2', key: 'Accept', value: 'json' }]} />);
    expect(values().map((input) => input.type)).toEqual(['password', 'text']);
    fireEvent.click(screen.getByLabelText('Show Headers value'));
    expect(values()[0].type).toBe('text');
    fireEvent.change(screen.getAllByLabelText('Headers key')[1], { target: { value: 'X-Api-Key' } });
    expect(values()[1].type).toBe('password');
  });

  it('adds and removes rows', () => {
    render(<Harness list="environment" initial={[]} />);
    expect(screen.getByText('none')).toBeTruthy();
    fireEvent.click(screen.getByText('Add row'));
    expect(values()[0].type).toBe('password');
    fireEvent.click(screen.getByLabelText('Remove Headers row'));
    expect(screen.queryAllByLabelText('Headers value')).toHaveLength(0);
  });
});
