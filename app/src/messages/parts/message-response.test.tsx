import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

const toastError = vi.hoisted(() => vi.fn());
vi.mock('sonner', () => ({ toast: { error: toastError, success: vi.fn() } }));

import { MessageResponse, preloadMessageMarkdown } from './message-response';
import { renderPart } from './test-render';

// The renderer loads on demand; these cases test the loaded one.
// Loading the renderer and its parsers can take many seconds on a busy machine; the deadline only bounds a failure.
beforeAll(() => preloadMessageMarkdown(), 60_000);
beforeEach(() => {
  toastError.mockReset();
});
afterEach(() => {
  delete window.__CORVINA__;
  vi.restoreAllMocks();
});

describe('MessageResponse safety', () => {
  it.each([
    ['an image with an error handler', 'Hi <img src="x" onerror="alert(1)"> there'],
    ['a script element', 'Hi <script>alert(1)</script> there'],
    ['a link with a handler', '<a href="https://x.test" onclick="alert(1)">x</a>'],
    ['a javascript: link', '[click me](javascript:alert(1))'],
    ['a data: link', '[click me](data:text/html;base64,PHNjcmlwdD4=)'],
  ])('renders %s without raw HTML or handlers', async (_name, markdown) => {
    const { container } = renderPart(<MessageResponse>{markdown}</MessageResponse>);
    await waitFor(() => expect(container.textContent).not.toBe(''));
    expect(container.querySelector('script, img, iframe')).toBeNull();
    for (const element of container.querySelectorAll('*')) {
      for (const attribute of element.attributes) expect(attribute.name.startsWith('on')).toBe(false);
    }
    expect(container.querySelector('a[href^="javascript:"], a[href^="data:"], [href^="javascript:"]')).toBeNull();
    expect(screen.queryByTestId('message-markdown-link')).toBeNull();
  });
});

describe('MessageResponse links', () => {
  it('asks before opening and opens the whole URL while showing it cut to 160', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const url = `https://example.com/${'a'.repeat(200)}`;
    renderPart(<MessageResponse>{`See [the page](${url}).`}</MessageResponse>);
    fireEvent.click(screen.getByTestId('message-markdown-link'));
    expect(await screen.findByText('打开外部链接？')).toBeInTheDocument();
    expect(screen.getByText('即将离开 Corvina 并在外部浏览器中打开链接。')).toBeInTheDocument();
    const shown = screen.getByTestId('link-safety-url').textContent ?? '';
    expect(shown).toHaveLength(160);
    expect(shown.endsWith('…')).toBe(true);
    expect(url.startsWith(shown.slice(0, -1))).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '打开链接' }));
    expect(open).toHaveBeenCalledWith(url, '_blank', 'noopener,noreferrer');
    await waitFor(() => expect(screen.queryByText('打开外部链接？')).toBeNull());
  });

  it('cancels without opening', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    renderPart(<MessageResponse>{'[x](https://example.com)'}</MessageResponse>);
    fireEvent.click(screen.getByTestId('message-markdown-link'));
    fireEvent.click(await screen.findByRole('button', { name: '取消' }));
    expect(open).not.toHaveBeenCalled();
  });

  it('shows a link it cannot open without an open button', async () => {
    renderPart(<MessageResponse>{'[notes](./docs/notes.md)'}</MessageResponse>);
    fireEvent.click(screen.getByTestId('message-markdown-link'));
    expect(await screen.findByText('只能打开 http、https 和 mailto 链接。')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '打开链接' })).toBeNull();
  });
});

describe('MessageResponse inline code', () => {
  it('turns a local path into a file reference and leaves commands as code', () => {
    renderPart(<MessageResponse>{'Edit `C:\\proj\\src\\main.ts:12` then run `npm run build`.'}</MessageResponse>);
    const reference = screen.getByTestId('message-local-file-reference');
    expect(reference).toHaveAccessibleName('打开 main.ts');
    expect(screen.getByText('npm run build').tagName).toBe('CODE');
  });

  it('outside the desktop window a file reference only toasts the error', () => {
    renderPart(<MessageResponse>{'See `/home/ana/report.md`.'}</MessageResponse>);
    fireEvent.click(screen.getByTestId('message-local-file-reference'));
    expect(toastError).toHaveBeenCalledWith('只能在桌面端打开本地路径');
    expect(screen.queryByTestId('local-path-confirm-dialog')).toBeNull();
  });

  it('in the desktop window confirms with the full path, then reveals it', async () => {
    const host = vi.fn().mockResolvedValue(null);
    window.__CORVINA__ = { host } as never;
    renderPart(<MessageResponse>{'See `/home/ana/report.md:3`.'}</MessageResponse>);
    fireEvent.click(screen.getByTestId('message-local-file-reference'));
    expect(await screen.findByTestId('local-path-confirm-path')).toHaveTextContent('/home/ana/report.md');
    expect(host).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '在文件管理器中显示' }));
    await waitFor(() => expect(host).toHaveBeenCalledWith('opener', 'reveal_item_in_dir', { path: '/home/ana/report.md' }));
    expect(host).not.toHaveBeenCalledWith('opener', 'open_path', expect.anything());
  });
});

describe('MessageResponse with Chinese text', () => {
  it('keeps bold next to Chinese punctuation bold', () => {
    const { container } = renderPart(<MessageResponse>{'这是**重点。**后面的文字'}</MessageResponse>);
    expect(container.querySelector('[data-streamdown="strong"]')).toHaveTextContent('重点。');
    expect(container.textContent).not.toContain('**');
  });
});

describe('MessageResponse plugins', () => {
  it('applies the markdown extensions whose options are bound into the plugin', () => {
    const { container } = renderPart(<MessageResponse>{'| a | b |\n| --- | --- |\n| 1 | 2 |\n\n~~gone~~ and https://example.test'}</MessageResponse>);
    expect(container.querySelectorAll('table td')).toHaveLength(2);
    expect(container.querySelector('del')).toHaveTextContent('gone');
    expect(container.textContent).not.toContain('~~');
  });

  it('binds a plugin\'s options and calls it on the processor; a plugin without options stays as it is', async () => {
    const { boundPlugin } = await import('./message-markdown');
    const seen: unknown[] = [];
    const plugin = function (this: unknown, ...options: unknown[]) {
      seen.push(this, ...options);
      return 'transformer';
    };
    const processor = { name: 'processor' };
    const bound = boundPlugin([plugin, { a: 1 }] as never) as unknown as (this: unknown) => unknown;
    expect(bound.call(processor)).toBe('transformer');
    expect(seen).toEqual([processor, { a: 1 }]);
    expect(boundPlugin(plugin as never)).toBe(plugin);
  });
});
