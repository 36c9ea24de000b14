import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetAppStoreForTests } from '@/core/store/test-helpers';
import { installLayoutStubs, renderWithTooltips } from '@/messages/timeline/timeline-test-utils';
import { SessionDemoPage } from './session-demo-page';

describe('SessionDemoPage', () => {
  beforeAll(installLayoutStubs);
  beforeEach(resetAppStoreForTests);

  it('draws the sample rows and cards, and its actions only write the newest entry to the log', async () => {
    vi.useFakeTimers();
    try {
      const { container } = renderWithTooltips(<SessionDemoPage />);
      expect(screen.getByRole('heading', { name: '会话组件 Demo' })).toBeInTheDocument();
      expect(screen.getByText('/session/demo')).toBeInTheDocument();
      expect(screen.queryByTestId('session-demo-log')).toBeNull();
      expect(container.querySelectorAll('[data-message-id]').length).toBeGreaterThanOrEqual(6);
      const permission = screen.getByTestId('session-permission-card');
      expect(permission).toHaveTextContent('rm -rf /Users/yelm/test/old-build');
      const question = screen.getByTestId('session-question-card');
      expect(question).toHaveTextContent('请确认是否删除此文件夹？');
      act(() => vi.advanceTimersByTime(400));
      fireEvent.click(within(permission).getByRole('button', { name: '允许一次' }));
      expect(screen.getByTestId('session-demo-log')).toHaveTextContent('已允许一次：per-demo');
      fireEvent.click(within(question).getByRole('button', { name: '跳过' }));
      expect(screen.getByTestId('session-demo-log')).toHaveTextContent('已跳过问题');
    } finally {
      vi.useRealTimers();
    }
  });
});
