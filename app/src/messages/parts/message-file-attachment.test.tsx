import { fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('sonner', () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

import type { WorkspaceConnection } from '@/clients/workspace-connection';
import type { StreamPart } from '@/workspace/events/message-folds';
import { MessageFileAttachment } from './message-file-attachment';
import { renderPart } from './test-render';

afterEach(() => {
  delete window.__CORVINA__;
});

const file = (fields: object): StreamPart => ({ id: 'f', type: 'file', ...fields });
const local = { workspace: { id: 'w', workspaceType: 'local', path: '/ws' }, directory: '/ws', baseUrl: '', auth: null } as unknown as WorkspaceConnection;

describe('MessageFileAttachment', () => {
  it('a web file can be opened (after confirmation), downloaded and referred to', () => {
    renderPart(<MessageFileAttachment part={file({ url: 'https://x.test/docs/spec.pdf', mime: 'application/pdf' })} />);
    expect(screen.getByTestId('message-file-actions')).toHaveAttribute('data-message-file-actions', 'file');
    expect(screen.getByRole('button', { name: '下载 spec.pdf' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '复制 spec.pdf 的引用' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '打开 spec.pdf' }));
    expect(screen.getByText('打开外部链接？')).toBeInTheDocument();
  });

  it('a local file outside the desktop window cannot be opened and has no download', () => {
    renderPart(<MessageFileAttachment part={file({ url: 'file:///ws/notes.md', mime: 'text/markdown', source: { type: 'file', path: '/ws/notes.md' } })} workspaceConfig={local} />);
    expect(screen.queryByRole('button', { name: '打开 notes.md' })).toBeNull();
    expect(screen.queryByRole('button', { name: '下载 notes.md' })).toBeNull();
    expect(screen.getByRole('button', { name: '复制 notes.md 的引用' })).toBeInTheDocument();
  });

  it('an image previews through the frame and the open action', () => {
    const onPreview = vi.fn();
    renderPart(<MessageFileAttachment part={file({ url: 'data:image/png;base64,AAAA', filename: 'shot.png' })} onPreviewImage={onPreview} />);
    expect(screen.getByTestId('message-file-image-preview')).toBeInTheDocument();
    expect(screen.getByTestId('message-file-actions')).toHaveAttribute('data-message-file-actions', 'image');
    fireEvent.click(screen.getByRole('button', { name: '打开 shot.png' }));
    expect(onPreview).toHaveBeenCalledWith({ src: 'data:image/png;base64,AAAA', alt: 'shot.png', title: 'shot.png' });
  });
});
