import { act, render, screen } from '@testing-library/react';
import { Component, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { deferredComponent, onDemandComponent } from './deferred-component';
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

function Panel({ open, name }: { open: boolean; name: string }) {
  return <p>{open ? 'open' : 'closed'} {name}</p>;
}

describe('onDemandComponent', () => {
  it('fetches nothing until first shown, then draws the component with its props and keeps it once hidden', async () => {
    const code = deferred<{ default: typeof Panel }>();
    const load = vi.fn(() => code.promise);
    const { Component: OnDemand } = onDemandComponent(load);

    const view = render(<OnDemand shown={false} open={false} name="ada" />);
    expect(view.container.textContent).toBe('');
    expect(load).not.toHaveBeenCalled();

    view.rerender(<OnDemand shown open name="ada" />);
    expect(load).toHaveBeenCalledTimes(1);
    expect(view.container.textContent).toBe('');
    await act(async () => code.resolve({ default: Panel }));
    expect(view.container.textContent).toBe('open ada');

    // A closing dialog still needs its own render (its exit, its reset state).
    view.rerender(<OnDemand shown={false} open={false} name="grace" />);
    expect(view.container.textContent).toBe('closed grace');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('draws at the first showing when a preload brought the code before', async () => {
    const load = vi.fn(() => Promise.resolve({ default: Panel }));
    const { preload, Component: OnDemand } = onDemandComponent(load);
    const first = preload();
    expect(preload()).toBe(first);
    await first;

    render(<OnDemand shown open name="ada" />);

    expect(screen.getByText('open ada')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('fetches again when shown after a failed preload, and throws a failed fetch of a shown component into the error boundary', async () => {
    const attempts = [deferred<{ default: typeof Panel }>(), deferred<{ default: typeof Panel }>()];
    const load = vi.fn(() => attempts[load.mock.calls.length - 1].promise);
    const { preload, Component: OnDemand } = onDemandComponent(load);
    vi.spyOn(console, 'error').mockImplementation(() => {});

    const early = preload();
    attempts[0].reject(new Error('offline'));
    await early;
    const view = render(
      <Catch>
        <OnDemand shown={false} open={false} name="ada" />
      </Catch>,
    );
    // A failed preload of a closed dialog is no error of the page.
    expect(screen.queryByRole('alert')).toBeNull();

    view.rerender(
      <Catch>
        <OnDemand shown open name="ada" />
      </Catch>,
    );
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => attempts[1].reject(new Error('chunk missing')));

    expect(screen.getByRole('alert').textContent).toBe('Error: chunk missing');
    vi.mocked(console.error).mockRestore();
  });
});
