import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { codeWordsIn } from '@/test/interface-words';
import type { WorkspaceBlueprint } from './blueprint';
import { WorkspaceTemplatesPanel } from './workspace-templates-panel';

// A blueprint that names nothing itself: every text on the panel is the panel's own.
const blueprint = {
  emptyState: {
    title: null,
    body: null,
    starters: [
      { id: 's1', kind: 'prompt', title: null, description: null, prompt: 'p', action: null },
      { id: 's2', kind: 'action', title: null, description: null, prompt: null, action: 'connect-openai' },
    ],
  },
  sessions: [
    { id: 't1', title: null, messages: [{ role: 'user', text: 'a' }, { role: 'assistant', text: 'b' }], openOnFirstLoad: true },
    { id: 't2', title: null, messages: [], openOnFirstLoad: false },
  ],
} as unknown as WorkspaceBlueprint;

describe('the template panel', () => {
  it.each([
    ['none prepared', new Map<string, string>(), ['0 / 2 已就绪', '2 个模板', '准备模板会话', '2 条起始消息', '待准备', '提示词', '运行']],
    ['one prepared', new Map([['t1', 'ses_1']]), ['1 / 2 已就绪', '已准备', '已就绪', '打开模板会话 1', '首次加载时打开']],
  ])('%s: reads in the interface\'s language', (_name, prepared, texts) => {
    const { container } = render(
      <WorkspaceTemplatesPanel blueprint={blueprint} busy={false} materializedSessionIds={prepared} onMaterialize={vi.fn()} onOpenSession={vi.fn()} onRunStarter={vi.fn()} />,
    );
    for (const text of texts) expect(container.textContent).toContain(text);
    expect(codeWordsIn(container, ['OpenAI'])).toEqual([]);
    expect(screen.getAllByRole('button', { name: '运行' })).toHaveLength(2);
  });
});
