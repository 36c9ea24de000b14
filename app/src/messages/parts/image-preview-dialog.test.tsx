import { fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

vi.mock('sonner', () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

import { ImagePreviewDialog } from './image-preview-dialog';
import { renderPart } from './test-render';

// jsdom has no PointerEvent; a mouse event with a pointer id stands in.
if (!('PointerEvent' in window)) {
  class FakePointerEvent extends MouseEvent {
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  Object.assign(window, { PointerEvent: FakePointerEvent });
}

const image = { src: 'https://x.test/chart.png', alt: 'Revenue chart', title: 'Chart' };
const zoomText = () => screen.getByTestId('image-preview-zoom').textContent;
const button = (name: string) => screen.getByRole('button', { name });

describe('ImagePreviewDialog', () => {
  it('zooms by 1.25 up to 400 % and back down to 100 %', () => {
    renderPart(<ImagePreviewDialog image={image} onClose={() => {}} />);
    expect(screen.getByText('Chart')).toBeInTheDocument();
    expect(screen.getByText('Revenue chart')).toBeInTheDocument();
    expect(button('缩小图片')).toBeDisabled();
    expect(button('重置缩放')).toBeDisabled();
    const seen = [zoomText()];
    for (let i = 0; i < 10; i += 1) {
      fireEvent.click(button('放大图片'));
      seen.push(zoomText());
    }
    expect(seen.slice(0, 8)).toEqual(['100%', '125%', '156%', '195%', '244%', '305%', '381%', '400%']);
    expect(zoomText()).toBe('400%');
    expect(button('放大图片')).toBeDisabled();
    for (let i = 0; i < 10; i += 1) fireEvent.click(button('缩小图片'));
    expect(zoomText()).toBe('100%');
    expect(button('缩小图片')).toBeDisabled();
  });

  it('double click toggles 1 and 2, Ctrl + wheel zooms, plain wheel does not', () => {
    renderPart(<ImagePreviewDialog image={image} onClose={() => {}} />);
    const img = screen.getByTestId('image-preview-image');
    fireEvent.doubleClick(img);
    expect(zoomText()).toBe('200%');
    fireEvent.wheel(img, { deltaY: -100 });
    expect(zoomText()).toBe('200%');
    fireEvent.wheel(img, { deltaY: -100, ctrlKey: true });
    expect(zoomText()).toBe('220%');
    fireEvent.wheel(img, { deltaY: 100, metaKey: true });
    expect(zoomText()).toBe('198%');
    fireEvent.doubleClick(img);
    expect(zoomText()).toBe('100%');
  });

  it('drags when zoomed, re-centres at 1 and resets for another image', () => {
    const view = renderPart(<ImagePreviewDialog image={image} onClose={() => {}} />);
    const img = screen.getByTestId('image-preview-image');
    fireEvent.pointerDown(img, { clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(img, { clientX: 50, clientY: 30, pointerId: 1 });
    expect(img.style.transform).toBe('translate(0px, 0px) scale(1)');
    fireEvent.click(button('放大图片'));
    fireEvent.pointerDown(img, { clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(img, { clientX: 50, clientY: 30, pointerId: 1 });
    fireEvent.pointerUp(img, { pointerId: 1 });
    expect(img.style.transform).toBe('translate(40px, 20px) scale(1.25)');
    fireEvent.click(button('缩小图片'));
    expect(img.style.transform).toBe('translate(0px, 0px) scale(1)');
    fireEvent.click(button('放大图片'));
    view.rerender(<ImagePreviewDialog image={{ ...image, src: 'https://x.test/other.png' }} onClose={() => {}} />);
    expect(zoomText()).toBe('100%');
  });

  it('closes through 关闭预览 and falls back to 图片预览 as title', () => {
    const onClose = vi.fn();
    renderPart(<ImagePreviewDialog image={{ src: 'https://x.test/a.png', alt: '', title: '' }} onClose={onClose} />);
    expect(screen.getByText('图片预览')).toBeInTheDocument();
    fireEvent.click(button('关闭预览'));
    expect(onClose).toHaveBeenCalled();
  });
});
