import { screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { MessageResponse } from './message-response';
import { renderPart } from './test-render';

describe('MessageResponse before its renderer has loaded', () => {
  // The renderer's chunk loads on demand; the deadline only bounds a failure on a busy machine.
  it('shows the text as it is, then the rendered markdown', { timeout: 60_000 }, async () => {
    const { container } = renderPart(<MessageResponse>{'Hello **world** <b>raw</b>'}</MessageResponse>);
    expect(container.textContent).toContain('Hello **world** <b>raw</b>');
    expect(container.querySelector('b, strong')).toBeNull();
    expect(await screen.findByText('world', {}, { timeout: 45_000 })).toHaveAttribute('data-streamdown', 'strong');
    expect(container.querySelector('b')).toBeNull();
  });
});
