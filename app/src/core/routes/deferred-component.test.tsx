import { act, render, screen } from '@testing-library/react';
import { Component, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { deferredComponent } from './deferred-component';
import { deferred } from '@/test/deferred';

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>;
}

function Waiting() {
  return <p role="status">waiting</p>;
}

class Catch extends Component<{ children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  render() {
    return this.state.error ? <p role="alert">{String(this.state.error)}</p> : this.props.children;
  }
}

describe('deferredComponent', () => {
  it('draws the component in the first render when its code came before', async () => {
    const load = vi.fn(() => Promise.resolve({ default: Greeting }));
    const fallback = vi.fn(Waiting);
    const { preload, Component: Deferred } = deferredComponent(load, fallback);
    await preload();

    render(<Deferred name="ada" />);

    expect(screen.getByText('hello ada')).toBeTruthy();
    expect(fallback).not.toHaveBeenCalled();
  });

  it('shows the fallback until the code arrives, then the component with its props', async () => {
    const code = deferred<{ default: typeof Greeting }>();
    const load = vi.fn(() => code.promise);
    const { Component: Deferred } = deferredComponent(load, Waiting);

    const view = render(<Deferred name="ada" />);
    expect(screen.getByRole('status').textContent).toBe('waiting');
    expect(load).toHaveBeenCalledTimes(1);

    await act(async () => code.resolve({ default: Greeting }));
    expect(screen.getByText('hello ada')).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();

    view.rerender(<Deferred name="grace" />);
    expect(screen.getByText('hello grace')).toBeTruthy();
  });

  it('fetches the code once for an early preload and any number of renders', async () => {
    const code = deferred<{ default: typeof Greeting }>();
    const load = vi.fn(() => code.promise);
    const { preload, Component: Deferred } = deferredComponent(load, Waiting);

    const first = preload();
    expect(preload()).toBe(first);
    render(
      <>
        <Deferred name="a" />
        <Deferred name="b" />
      </>,
    );
    await act(async () => code.resolve({ default: Greeting }));

    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.getByText('hello a')).toBeTruthy();
    expect(screen.getByText('hello b')).toBeTruthy();
  });

  it('throws a failed fetch into the nearest error boundary', async () => {
    const code = deferred<{ default: typeof Greeting }>();
    const { Component: Deferred } = deferredComponent(() => code.promise, Waiting);
    vi.spyOn(console, 'error').mockImplementation(() => {});

    render(
      <Catch>
        <Deferred name="ada" />
      </Catch>,
    );
    await act(async () => code.reject(new Error('chunk missing')));

    expect(screen.getByRole('alert').textContent).toBe('Error: chunk missing');
    vi.mocked(console.error).mockRestore();
  });
});
