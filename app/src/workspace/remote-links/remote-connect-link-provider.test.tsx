import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEEP_LINK_EVENT, drainDeepLinks, queueDeepLinks } from '@/core/bridge/deep-links';
import type { WorkspaceInfo } from '@/clients/native/types';
import { RemoteConnectLinkProvider, useRemoteConnectLink } from './remote-connect-link-provider';

const link = 'corvina://connect-remote?tarnwellHostUrl=http://10.0.0.5:8787&tarnwellToken=tok&workerName=Box&autoConnect=1';

function Probe() {
  const value = useRemoteConnectLink();
  return (
    <div>
      <span data-testid="pending">{value.pendingLink ? `${value.pendingLink.tarnwellHostUrl} ${value.pendingLink.displayName}` : 'none'}</span>
      <span data-testid="existing">{value.pendingExisting?.id ?? 'none'}</span>
      <span data-testid="defaults">{value.defaults ? value.defaults.tarnwellHostUrl : 'none'}</span>
      <button onClick={() => void value.confirmPendingLink()}>confirm</button>
      <button onClick={() => value.editPendingLink()}>edit</button>
      <button onClick={() => value.dismissPendingLink()}>dismiss</button>
    </div>
  );
}

function mount(createRemoteWorkspace = vi.fn(async () => undefined), workspaces: WorkspaceInfo[] = []) {
  render(
    <RemoteConnectLinkProvider workbench={{ createRemoteWorkspace, workspaces }}>
      <Probe />
    </RemoteConnectLinkProvider>,
  );
  return createRemoteWorkspace;
}

const flush = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

beforeEach(() => drainDeepLinks(window));
afterEach(() => vi.useRealTimers());

describe('RemoteConnectLinkProvider', () => {
  it('asks before connecting even with autoConnect, and connects only once confirmed', async () => {
    const create = mount();
    queueDeepLinks(window, [link]);
    await flush();
    expect(screen.getByTestId('pending').textContent).toBe('http://10.0.0.5:8787 Box');
    expect(create).not.toHaveBeenCalled();
    await act(async () => screen.getByText('confirm').click());
    expect(create).toHaveBeenCalledTimes(1);
    expect(create).toHaveBeenCalledWith({ tarnwellHostUrl: 'http://10.0.0.5:8787', tarnwellToken: 'tok', directory: '', displayName: 'Box' });
    expect(screen.getByTestId('pending').textContent).toBe('none');
  });

  it('the same link twice within the window is handled once; queued links are taken at mount', async () => {
    queueDeepLinks(window, [link, 'corvina://other']);
    const create = mount();
    await flush();
    act(() => void window.dispatchEvent(new CustomEvent(DEEP_LINK_EVENT, { detail: { urls: [link] } })));
    await act(async () => screen.getByText('confirm').click());
    await flush();
    expect(screen.getByTestId('pending').textContent).toBe('none');
    expect(create).toHaveBeenCalledTimes(1);
    // What is not a connect-remote link goes back to the queue for others.
    expect(drainDeepLinks(window)).toEqual(['corvina://other']);
  });

  it('dismissing drops the link; editing offers it to the form; a failed connection keeps the values', async () => {
    const create = mount(vi.fn(async () => Promise.reject(new Error('rejected'))));
    act(() => void window.dispatchEvent(new CustomEvent(DEEP_LINK_EVENT, { detail: { urls: [link] } })));
    await act(async () => screen.getByText('dismiss').click());
    expect(screen.getByTestId('pending').textContent).toBe('none');
    expect(screen.getByTestId('defaults').textContent).toBe('none');
    const other = link.replace('Box', 'Box2');
    act(() => void window.dispatchEvent(new CustomEvent(DEEP_LINK_EVENT, { detail: { urls: [other] } })));
    await act(async () => screen.getByText('edit').click());
    expect(screen.getByTestId('defaults').textContent).toBe('http://10.0.0.5:8787');
    const third = link.replace('Box', 'Box3');
    act(() => void window.dispatchEvent(new CustomEvent(DEEP_LINK_EVENT, { detail: { urls: [third] } })));
    await act(async () => screen.getByText('confirm').click());
    expect(create).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('defaults').textContent).toBe('http://10.0.0.5:8787');
  });

  it('a link to a host already added names that worker and keeps its name when connecting', async () => {
    const known: WorkspaceInfo = { id: 'tw_1', name: 'http://10.0.0.5:8787', displayName: 'My build box', workspaceType: 'remote', remoteType: 'tarnwell', tarnwellHostUrl: 'HTTP://10.0.0.5:8787/' };
    const create = mount(undefined, [{ id: 'local', workspaceType: 'local', path: '/w' }, known]);
    act(() => void window.dispatchEvent(new CustomEvent(DEEP_LINK_EVENT, { detail: { urls: [link] } })));
    expect(screen.getByTestId('existing').textContent).toBe('tw_1');
    await act(async () => screen.getByText('confirm').click());
    expect(create).toHaveBeenCalledWith(expect.objectContaining({ tarnwellHostUrl: 'http://10.0.0.5:8787', displayName: 'My build box' }));
  });
});
