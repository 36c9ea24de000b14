import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

vi.mock('@/messages/parts', () => import('./parts-test-double'));

import { reasoning, tool } from './fixtures';
import { MessageStepGroup } from './message-step-group';
import type { StepsGroup } from './timeline-blocks';

const group = (parts: StepsGroup['parts']): StepsGroup => ({ kind: 'steps', id: 'steps-m1-0', parts, mode: 'exploration' });
const draw = (parts: StepsGroup['parts'], streaming = false) =>
  render(<MessageStepGroup group={group(parts)} messageId="m1" streaming={streaming} showThinking agents={[]} workspaceConfig={null} onPreviewImage={() => {}} />);

describe('MessageStepGroup', () => {
  it('cuts the group into reasoning, question and tool chunks in order', () => {
    draw([reasoning('  a  '), reasoning('b'), tool('question'), tool('read', 'completed', { filePath: 'x/a.ts' }), tool('read', 'completed', { filePath: 'b.ts' })], true);
    const root = screen.getByTestId('message-step-group');
    const kinds = [...root.children].map((el) => el.getAttribute('data-testid'));
    expect(kinds).toEqual(['message-reasoning-chunk', 'message-question-tool-chunk', 'message-step-chunk']);
    const block = screen.getByTestId('reasoning-block');
    expect(block).toHaveTextContent('a b');
    expect(block.textContent).toBe('a\n\nb');
    expect(block).toHaveAttribute('data-stream-key', 'm1:reasoning-chunk:steps-m1-0:chunk:0');
    expect(block).toHaveAttribute('data-streaming', 'true');
    expect(screen.getByTestId('message-step-chunk')).toHaveTextContent('Reviewed 2 files');
  });

  it.each([
    ['completed and error', 'cancelled', 'open', ['completed', 'error']],
    ['running', 'in-progress', 'open', ['completed', 'running']],
    ['all done', 'completed', 'closed', ['completed', 'completed']],
    ['queued', 'pending', 'open', ['pending']],
  ])('a chunk %s shows the %s icon and starts %s', (_name, icon, state, statuses) => {
    draw(statuses.map((status) => tool('bash', status, { command: 'ls' })));
    const chunk = screen.getByTestId('message-step-chunk');
    expect(chunk.querySelector('[data-status]')).toHaveAttribute('data-status', icon);
    expect(chunk).toHaveAttribute('data-state', state);
  });

  it('opens and closes on its header and draws each tool with its detail line and inline details', () => {
    const first = tool('bash', 'completed', { description: 'Install deps', command: 'npm i' });
    draw([first, tool('bash', 'completed', { command: 'ls' })]);
    const chunk = screen.getByTestId('message-step-chunk');
    expect(screen.queryByTestId('message-step-tool')).toBeNull();
    fireEvent.click(within(chunk).getByRole('button', { name: /Ran 2 commands/ }));
    const steps = screen.getAllByTestId('message-step-tool');
    expect(steps.map((s) => s.querySelector('p')?.textContent)).toEqual(['npm i', 'ls']);
    expect(within(steps[0]).getByTestId('tool-details')).toHaveAttribute('data-density', 'inline');
    expect(within(steps[0]).getByTestId('tool-details')).toHaveAttribute('data-part-id', first.id);
  });
});
