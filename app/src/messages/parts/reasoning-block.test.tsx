import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ReasoningBlock } from './reasoning-block';
import { renderPart } from './test-render';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
});
afterEach(() => vi.useRealTimers());

const block = () => screen.getByTestId('message-reasoning');

describe('ReasoningBlock', () => {
  it('shows Thinking... while streaming, then the seconds, and closes once after 1 s', () => {
    const view = renderPart(<ReasoningBlock text="Planning the change." streamKey="m:reasoning:p" streaming />);
    expect(screen.getByText('Thinking...')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(2500));
    expect(block()).toHaveAttribute('data-state', 'open');
    view.rerender(<ReasoningBlock text="Planning the change." streamKey="m:reasoning:p" streaming={false} />);
    expect(screen.getByText('Thought for 3 seconds')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(999));
    expect(block()).toHaveAttribute('data-state', 'open');
    act(() => vi.advanceTimersByTime(1));
    expect(block()).toHaveAttribute('data-state', 'closed');
    fireEvent.click(screen.getByText('Thought for 3 seconds'));
    expect(block()).toHaveAttribute('data-state', 'open');
    act(() => vi.advanceTimersByTime(5000));
    expect(block()).toHaveAttribute('data-state', 'open');
  });

  it('a finished block says a few seconds and closes after 1 s', () => {
    renderPart(<ReasoningBlock text="Done thinking." streamKey="m:reasoning:q" streaming={false} />);
    expect(screen.getByText('Thought for a few seconds')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1000));
    expect(block()).toHaveAttribute('data-state', 'closed');
  });

  it('draws nothing for blank reasoning', () => {
    renderPart(<ReasoningBlock text="   " streamKey="m:reasoning:r" streaming={false} />);
    expect(screen.queryByTestId('message-reasoning')).toBeNull();
  });
});
