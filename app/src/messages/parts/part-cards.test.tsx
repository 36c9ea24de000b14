import { fireEvent, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('sonner', () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

import type { StreamPart } from '@/workspace/events/message-folds';
import { MessagePartView } from './message-part-view';
import { preloadMessageMarkdown } from './message-response';
import { PatchCommitCard } from './patch-commit-card';
import { QuestionToolSummary } from './question-tool-summary';
import { SessionCommandToken } from './session-command-token';
import { SystemEventRow } from './system-event-row';
import { renderPart } from './test-render';
import { ToolCallDisclosure } from './tool-call-disclosure';

// Loading the renderer and its parsers can take many seconds on a busy machine; the deadline only bounds a failure.
beforeAll(() => preloadMessageMarkdown(), 60_000);

const tool = (name: string, state: object): StreamPart => ({ id: 'p1', type: 'tool', tool: name, state });

describe('ToolCallDisclosure', () => {
  it.each([
    ['completed', 'closed'],
    [' Completed ', 'closed'],
    ['running', 'open'],
    ['pending', 'open'],
    ['error', 'open'],
  ])('a %s call starts %s', (status, state) => {
    renderPart(<ToolCallDisclosure part={tool('bash', { status, input: { command: 'ls' } })} />);
    expect(screen.getByTestId('message-tool-call')).toHaveAttribute('data-state', state);
    expect(screen.queryByText('参数') !== null).toBe(state === 'open');
  });

  it('shows the error section and the sub-agent button', () => {
    const onOpen = vi.fn();
    const part = tool('task', { status: 'error', input: { description: 'Scan repo', subagent_type: 'explore' }, error: 'boom', metadata: { sessionId: 'ses_9' } });
    renderPart(<ToolCallDisclosure part={part} onOpenSessionById={onOpen} />);
    expect(screen.getByText('错误')).toBeInTheDocument();
    expect(screen.getByText('boom')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '打开 Scan repo' }));
    expect(onOpen).toHaveBeenCalledWith('ses_9');
  });

  it('redacts secret-looking input values', () => {
    renderPart(<ToolCallDisclosure part={tool('webfetch', { status: 'running', input: { url: 'https://x.test', apiKey: 'sk-live-123' } })} />);
    expect(screen.getByTestId('message-tool-call').textContent).not.toContain('sk-live-123');
  });

  it('draws a question call as its summary', () => {
    renderPart(<ToolCallDisclosure part={tool('question', { status: 'running', input: { questions: [{ question: 'Which?' }] } })} />);
    expect(screen.getByTestId('message-question-tool-summary')).toBeInTheDocument();
    expect(screen.queryByTestId('message-tool-call')).toBeNull();
  });
});

describe('tool results', () => {
  // What `git log --oneline` and `ls -la` print: single line breaks, runs of blanks, a tab.
  const printed = 'a1b2c3d fix: keep columns\ne4f5a6b feat: add list\n-rw-r--r--  1 user  staff   120 Jan  2 10:00 main.ts\ncol1\tcol2';
  const outputOf = (name: string, input: object, output: string) =>
    renderPart(<ToolCallDisclosure part={tool(name, { status: 'running', input, output })} />);

  it.each([
    ['bash', { command: 'git log --oneline' }],
    ['read', { filePath: '/w/src/main.ts' }],
    ['grep', { pattern: 'x' }],
    ['echo_echo', { text: 'hi' }],
    ['webfetch', { url: 'https://x.test', format: 'text' }],
  ])('a %s result keeps every line and its spacing in a monospace block', (name, input) => {
    outputOf(name, input, printed);
    const block = screen.getByTestId('tool-text-output').querySelector('pre')!;
    expect(block.textContent).toBe(printed);
    expect(block.className).toMatch(/\bfont-mono\b/);
    expect(block.className).toMatch(/\bwhitespace-pre\b/);
  });

  it('shows Windows line ends as line breaks, never as stray characters', () => {
    outputOf('bash', { command: 'dir' }, 'one\r\ntwo\r\n');
    expect(screen.getByTestId('tool-text-output').querySelector('pre')!.textContent).toBe('one\ntwo\n');
  });

  it.each([
    ['task', { description: 'Scan', subagent_type: 'explore' }],
    ['skill', { name: 'review' }],
    ['webfetch', { url: 'https://x.test' }],
    ['webfetch', { url: 'https://x.test', format: 'markdown' }],
  ])('a %s result is markdown', async (name, input) => {
    outputOf(name, input, '# Findings\n\n- **one** item');
    expect(await screen.findByRole('heading', { name: 'Findings' })).toBeInTheDocument();
    expect(screen.queryByTestId('tool-text-output')).toBeNull();
  });
});

describe('QuestionToolSummary', () => {
  it('shows 未作答 for an empty answer list and the answers of the others', () => {
    const part = tool('question', {
      input: { questions: [{ header: 'Scope', question: 'Which files?' }, { question: 'Run tests?' }, { question: '  ' }] },
      metadata: { answers: [[], ['Yes', ' ', 'Later']] },
    });
    renderPart(<QuestionToolSummary part={part} />);
    expect(screen.getByText('未作答')).toBeInTheDocument();
    expect(screen.getByText('Yes, Later')).toBeInTheDocument();
    expect(screen.getByText('问题')).toBeInTheDocument();
    expect(screen.getByText('已回答')).toBeInTheDocument();
    expect(screen.getByText('2 个问题')).toBeInTheDocument();
  });

  it('without questions waits with the fallback entry', () => {
    renderPart(<QuestionToolSummary part={tool('question', { title: '' })} />);
    expect(screen.getAllByText('等待回答')).toHaveLength(2);
    expect(screen.getByText('需要用户补充信息后继续。')).toBeInTheDocument();
  });
});

describe('PatchCommitCard', () => {
  it('shows unknown without a hash and stays closed without files', () => {
    renderPart(<PatchCommitCard part={{ id: 'p', type: 'patch', files: [] }} />);
    expect(screen.getByText('Patch unknown')).toBeInTheDocument();
    expect(screen.getByTestId('message-patch-hash')).toHaveTextContent('unknown');
    expect(screen.getByTestId('message-patch-commit')).toHaveAttribute('data-state', 'closed');
    expect(screen.queryByRole('button', { name: '复制补丁哈希' })).toBeNull();
  });

  it('shows the short hash and lists files open', () => {
    renderPart(<PatchCommitCard part={{ id: 'p', type: 'patch', hash: ' abcdef123456 ', files: ['src/a.ts', ' ', 'b.ts'] }} />);
    expect(screen.getByText('Patch abcdef1')).toBeInTheDocument();
    expect(screen.getByText('2 files')).toBeInTheDocument();
    expect(screen.getByText('src/a.ts')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '复制补丁哈希' })).toBeInTheDocument();
  });
});

describe('SystemEventRow', () => {
  it.each([
    [{ type: 'retry', attempt: 2, error: { data: { message: 'rate limited' } } }, '重试', ['重试第 2 次', 'rate limited']],
    [{ type: 'retry', attempt: 1 }, '重试', ['请求失败，正在重试。']],
    [{ type: 'compaction', auto: true }, '自动压缩', ['上下文已自动压缩']],
    [{ type: 'compaction', auto: false }, '压缩', ['上下文已压缩']],
  ])('%j', (fields, header, body) => {
    renderPart(<SystemEventRow part={{ id: 'p', ...fields } as StreamPart} />);
    expect(screen.getByText(header)).toBeInTheDocument();
    for (const text of body) expect(screen.getByTestId('message-system-event')).toHaveTextContent(text);
  });
});

describe('SessionCommandToken', () => {
  it.each([
    ['agent', 'Agent'],
    ['skill', 'Skill'],
    ['mcp', 'MCP'],
    ['file', 'File'],
    ['other', 'Command'],
    [undefined, 'Command'],
  ])('source %s shows the badge %s', (source, badge) => {
    renderPart(<SessionCommandToken source={source} value="/review" />);
    expect(screen.getByTestId('session-command-token')).toHaveTextContent(`/review${badge}`);
  });

  it('offers removal with the default label', () => {
    const onRemove = vi.fn();
    renderPart(<SessionCommandToken source="agent" value="@plan" onRemove={onRemove} />);
    fireEvent.click(screen.getByRole('button', { name: '移除命令' }));
    expect(onRemove).toHaveBeenCalledOnce();
  });
});

describe('MessagePartView', () => {
  const base = { messageId: 'm1', partIndex: 0, showThinking: true, streaming: false };
  it.each([
    [{ id: 'a', type: 'snapshot', snapshot: 'snap1' }, 'message-checkpoint'],
    [{ id: 'a', type: 'subtask', agent: '@explore', description: 'Look' }, 'message-subtask-card'],
    [{ id: 'a', type: 'agent', name: 'plan' }, 'message-agent-card'],
    [{ id: 'a', type: 'patch', hash: 'abc' }, 'message-patch-commit'],
    [{ id: 'a', type: 'retry', attempt: 1 }, 'message-system-event'],
    [{ id: 'a', type: 'tool', tool: 'bash', state: { status: 'completed' } }, 'message-tool-call'],
    [{ id: 'a', type: 'reasoning', text: 'Because.' }, 'message-reasoning'],
  ])('%j draws %s', (part, testId) => {
    renderPart(<MessagePartView {...base} part={part as StreamPart} />);
    expect(screen.getByTestId(testId)).toBeInTheDocument();
  });

  it.each([
    [{ id: 'a', type: 'step-start' }, true],
    [{ id: 'a', type: 'mystery' }, true],
    [{ id: 'a', type: 'reasoning', text: 'Hidden' }, false],
  ])('%j draws nothing (thinking shown: %s)', (part, showThinking) => {
    const { container } = renderPart(<MessagePartView {...base} showThinking={showThinking} part={part as StreamPart} />);
    expect(container).toBeEmptyDOMElement();
  });

  it('draws text as markdown', () => {
    renderPart(<MessagePartView {...base} part={{ id: 't', type: 'text', text: 'Hello **world**' }} />);
    expect(screen.getByText('world')).toHaveAttribute('data-streamdown', 'strong');
  });
});
