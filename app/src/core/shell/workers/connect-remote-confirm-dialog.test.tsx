import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ConnectRemoteConfirmDialog } from './connect-remote-confirm-dialog';

const link = (tarnwellHostUrl: string) => ({ tarnwellHostUrl, tarnwellToken: 'secret-token', directory: null, displayName: 'Build box', autoConnect: true });

describe('ConnectRemoteConfirmDialog', () => {
  it('names the host and the worker, never the token, and warns about plain http to another machine', () => {
    const onConfirm = vi.fn();
    render(<ConnectRemoteConfirmDialog link={link('http://10.0.0.5:8787')} connecting={false} onConfirm={onConfirm} onEdit={vi.fn()} onDismiss={vi.fn()} />);
    expect(screen.getByTestId('connect-remote-host').textContent).toBe('http://10.0.0.5:8787');
    expect(screen.getByTestId('connect-remote-worker').textContent).toBe('Build box');
    expect(screen.getByTestId('insecure-host-warning')).toBeTruthy();
    expect(document.body.textContent).not.toContain('secret-token');
    expect(onConfirm).not.toHaveBeenCalled();
    screen.getByText('连接').click();
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it.each(['https://host.example', 'http://127.0.0.1:8787'])('no warning for %s', (url) => {
    render(<ConnectRemoteConfirmDialog link={link(url)} connecting={false} onConfirm={vi.fn()} onEdit={vi.fn()} onDismiss={vi.fn()} />);
    expect(screen.queryByTestId('insecure-host-warning')).toBeNull();
  });

  it('says when the host is already added and shows the name the worker keeps', () => {
    const existing = { id: 'tw_1', name: 'http://10.0.0.5:8787', displayName: 'My build box', workspaceType: 'remote', remoteType: 'tarnwell' };
    render(<ConnectRemoteConfirmDialog link={link('http://10.0.0.5:8787')} existing={existing} connecting={false} onConfirm={vi.fn()} onEdit={vi.fn()} onDismiss={vi.fn()} />);
    expect(screen.getByTestId('connect-remote-worker').textContent).toBe('My build box');
    expect(screen.getByTestId('connect-remote-existing').textContent).toContain('“My build box”');
  });
});
