import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { earlyToast, loadToastLibrary } from '@/lib/early-toast';
import ThemedToaster from './themed-toaster';

describe('ThemedToaster', () => {
  it('shows a notice raised before it was mounted, in the theme the page shows', async () => {
    document.documentElement.classList.add('dark');
    try {
      earlyToast.error('登录服务暂时不可用');
      await act(() => loadToastLibrary());
      render(<ThemedToaster />);
      const notice = await screen.findByText('登录服务暂时不可用');
      expect(notice.closest('[data-sonner-toast]')).toHaveAttribute('data-type', 'error');
      expect(notice.closest('[data-sonner-toaster]')).toHaveAttribute('data-sonner-theme', 'dark');
    } finally {
      document.documentElement.classList.remove('dark');
    }
  });
});
