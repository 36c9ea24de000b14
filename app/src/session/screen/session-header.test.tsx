import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { mcpStatusQueryKey, skillsQueryKey, workspaceAgentsQueryKey } from '@/clients/queries/keys';
import { SidebarFrame } from '@/core/shell/sidebar/sidebar-frame';
import { TooltipProvider } from '@/ui/tooltip';
import { connection } from './screen-test-harness';
import { SessionHeader } from './session-header';

function renderHeader(seed: { skills?: unknown; mcp?: unknown; agents?: unknown } = {}) {
  vi.stubGlobal('fetch', vi.fn(() => new Promise(() => undefined)));
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  if (seed.skills) client.setQueryData(skillsQueryKey(connection), seed.skills);
  if (seed.mcp) client.setQueryData(mcpStatusQueryKey(connection), seed.mcp);
  if (seed.agents) client.setQueryData(workspaceAgentsQueryKey(connection), seed.agents);
  const onToggleSearch = vi.fn();
  render(
    <QueryClientProvider client={client}>
      <TooltipProvider>
        <SidebarFrame sidebar={<nav>workspaces</nav>} onMouseDown={() => undefined}>
          <SessionHeader title="Fix the build" workspaceConfig={connection} showSearchToggle searchOpen={false} onToggleSearch={onToggleSearch} />
        </SidebarFrame>
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return { onToggleSearch };
}

describe('SessionHeader', () => {
  it("toggles the shell's sidebar", () => {
    renderHeader();
    const sidebar = screen.getByRole('complementary', { name: '侧边栏' });
    const toggle = screen.getByRole('button', { name: '展开或收起侧边栏' });
    expect(toggle).toHaveAttribute('title', '展开或收起侧边栏');
    expect(sidebar).not.toHaveClass('hidden');
    fireEvent.click(toggle);
    expect(sidebar).toHaveClass('hidden');
    fireEvent.click(toggle);
    expect(sidebar).not.toHaveClass('hidden');
    vi.unstubAllGlobals();
  });

  it('shows a badge per configured kind and lists the names in a popover', async () => {
    const { onToggleSearch } = renderHeader({
      skills: [{ name: 'pdf' }, { name: 'PDF' }, { name: 'docx' }],
      mcp: { github: { status: 'failed' } },
    });
    expect(screen.queryByRole('button', { name: /^智能体/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'MCP: 1 个，点击查看列表' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '技能: 2 个，点击查看列表' }));
    const popup = await screen.findByRole('dialog');
    expect(popup).toHaveTextContent('技能');
    expect(popup).toHaveTextContent('已配置 2 项');
    expect([...popup.querySelectorAll('li')].map((item) => item.textContent)).toEqual(['docx', 'pdf']);
    fireEvent.click(screen.getByRole('button', { name: '搜索' }));
    expect(onToggleSearch).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });
});
