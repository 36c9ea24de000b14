// The list with the real part renderers: a finished conversation and a
// streaming reply draw without errors, and the pieces land where expected.
import { screen, within } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { ChatMessageList } from './chat-message-list';
import { message, reasoning, text, tool } from './fixtures';
import { installLayoutStubs, renderWithTooltips } from './timeline-test-utils';

describe('ChatMessageList with the real part renderers', () => {
  beforeAll(installLayoutStubs);
  beforeEach(resetAppStoreForTests);

  it('draws user text, reasoning, tool chunks and the footer of a streaming reply', async () => {
    const messages = [
      message('u1', [text('Please read the config')], { role: 'user' }),
      message('a1', [reasoning('Looking at files'), tool('read', 'completed', { filePath: 'src/config.ts' }), text('Done reading.')], { done: true }),
      message('a2', [text('Now running'), tool('bash', 'running', { command: 'npm test', description: 'Run tests' })]),
    ];
    const { container } = renderWithTooltips(<ChatMessageList messages={messages} sessionId="s1" showThinking />);
    const user = container.querySelector<HTMLElement>('[data-message-id="u1"]')!;
    expect(await within(user).findByText('Please read the config')).toBeInTheDocument();
    const reply = container.querySelector<HTMLElement>('[data-message-id="a1"]')!;
    expect(within(reply).getByTestId('message-reasoning-chunk')).toBeInTheDocument();
    expect(within(reply).getByTestId('message-step-chunk')).toHaveTextContent('Reviewed config.ts');
    expect(within(reply).queryByTestId('message-actions')).toBeNull();
    expect(within(user).getByRole('button', { name: '复制消息' })).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('Run tests');
  });
});
