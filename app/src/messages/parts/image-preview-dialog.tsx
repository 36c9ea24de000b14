import { cn } from '@/lib/cn';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { savedImageName } from './attachments';
import { imageLabel, type ImageRecord } from './image-record';
import { ImagePreviewToolbar } from './image-preview-toolbar';
import { useFileActions } from './use-file-actions';
import { useImageZoom } from './use-image-zoom';

export interface ImagePreviewDialogProps {
  image: ImageRecord | null;
  onClose(): void;
}

/** A chosen image, large, with zoom (buttons, double click, Ctrl/Cmd + wheel), drag, save and open. */
export function ImagePreviewDialog({ image, onClose }: ImagePreviewDialogProps) {
  const view = useImageZoom(image?.src ?? '');
  const { save, openLink } = useFileActions(null);
  const title = image ? imageLabel(image, '图片预览') : '图片预览';
  const subtitle = image && image.alt.trim() && image.alt.trim() !== title ? image.alt.trim() : '';
  return (
    <Dialog open={image !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent showClose={false} data-testid="image-preview-dialog" className="flex max-h-[90vh] max-w-[min(90vw,64rem)] flex-col gap-3" aria-describedby={undefined}>
        <div className="flex items-start justify-between gap-3">
          <div className="min-w-0">
            <DialogTitle className="truncate text-sm font-semibold">{title}</DialogTitle>
            {subtitle ? <DialogDescription className="truncate text-xs text-muted-foreground">{subtitle}</DialogDescription> : null}
          </div>
          <ImagePreviewToolbar
            zoom={view.zoom}
            centred={view.centred}
            onZoomIn={view.zoomIn}
            onZoomOut={view.zoomOut}
            onReset={view.reset}
            onSave={() => image && void save(image.src, savedImageName(image.src, imageLabel(image)), 'image')}
            onOpenInTab={() => image && openLink(image.src)}
            onClose={onClose}
          />
        </div>
        <div className="flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-md bg-muted" onWheel={view.onWheel}>
          {image ? (
            <img
              src={image.src}
              alt={image.alt}
              draggable={false}
              data-testid="image-preview-image"
              onDoubleClick={view.onDoubleClick}
              onPointerDown={view.onPointerDown}
              onPointerMove={view.onPointerMove}
              onPointerUp={view.onPointerUp}
              onPointerCancel={view.onPointerUp}
              className={cn('max-h-[75vh] max-w-full select-none object-contain', view.zoom > 1 && 'cursor-grab', view.dragging ? 'cursor-grabbing' : 'transition-transform duration-[120ms] ease-out')}
              style={{ transform: `translate(${view.offset.x}px, ${view.offset.y}px) scale(${view.zoom})` }}
            />
          ) : null}
        </div>
      </DialogContent>
    </Dialog>
  );
}
