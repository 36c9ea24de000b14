import { Download, Maximize2 } from 'lucide-react';
import { memo } from 'react';

import { IconActionButton } from '@/ui/icon-action-button';
import { savedImageName } from './attachments';
import { imageLabel, type ImageRecord } from './image-record';
import { useFileActions } from './use-file-actions';

export interface MessageImageProps {
  image: ImageRecord;
  testId: string;
  onPreviewImage?(image: ImageRecord): void;
}

/** An image of a message: the frame opens the preview; save and preview on hover. */
export const MessageImage = memo(function MessageImage({ image, testId, onPreviewImage }: MessageImageProps) {
  const { save } = useFileActions(null);
  const title = imageLabel(image);
  const preview = () => onPreviewImage?.(image);
  return (
    <span data-testid={testId} className="group/image relative my-1 inline-flex max-w-full rounded-md bg-muted p-1">
      <button type="button" aria-label={`预览 ${title}`} className="block max-w-full cursor-zoom-in" onClick={preview}>
        <img src={image.src} alt={image.alt} title={image.title || undefined} loading="lazy" className="max-h-72 max-w-full rounded object-contain" />
      </button>
      <span className="absolute right-2 top-2 flex gap-1 rounded-md bg-background/85 opacity-0 shadow-sm transition-opacity group-hover/image:opacity-100 focus-within:opacity-100">
        <IconActionButton label={`保存 ${title}`} icon={Download} onClick={() => void save(image.src, savedImageName(image.src, title), 'image')} />
        <IconActionButton label={`预览 ${title}`} icon={Maximize2} onClick={preview} />
      </span>
    </span>
  );
});
