import { Download, ExternalLink, RotateCcw, X, ZoomIn, ZoomOut } from 'lucide-react';

import { IconActionButton } from '@/ui/icon-action-button';
import { MAX_ZOOM, MIN_ZOOM } from './image-zoom';

export interface ImagePreviewToolbarProps {
  zoom: number;
  centred: boolean;
  onZoomIn(): void;
  onZoomOut(): void;
  onReset(): void;
  onSave(): void;
  onOpenInTab(): void;
  onClose(): void;
}

export function ImagePreviewToolbar({ zoom, centred, onZoomIn, onZoomOut, onReset, onSave, onOpenInTab, onClose }: ImagePreviewToolbarProps) {
  return (
    <div className="flex items-center gap-0.5">
      <IconActionButton label="缩小图片" icon={ZoomOut} disabled={zoom <= MIN_ZOOM} onClick={onZoomOut} />
      <span data-testid="image-preview-zoom" className="w-12 text-center text-xs tabular-nums text-muted-foreground">{`${Math.round(zoom * 100)}%`}</span>
      <IconActionButton label="放大图片" icon={ZoomIn} disabled={zoom >= MAX_ZOOM} onClick={onZoomIn} />
      <IconActionButton label="重置缩放" icon={RotateCcw} disabled={centred} onClick={onReset} />
      <IconActionButton label="保存图片" icon={Download} onClick={onSave} />
      <IconActionButton label="在新标签页中打开图片" icon={ExternalLink} onClick={onOpenInTab} />
      <IconActionButton label="关闭预览" icon={X} onClick={onClose} />
    </div>
  );
}
