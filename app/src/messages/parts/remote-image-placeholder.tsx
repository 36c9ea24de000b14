import { ImageOff } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';

import { errorMessageText } from '@/lib/redact';
import type { ImageRecord } from './image-record';
import { MessageImage, type MessageImageProps } from './message-image';
import { fetchRemoteImage, remoteImageHost } from './remote-image';

type State = { kind: 'idle' } | { kind: 'loading' } | { kind: 'loaded'; url: string } | { kind: 'failed'; message: string };

/** A remote image of a reply: a placeholder naming the host until the user loads it. */
export const RemoteImagePlaceholder = memo(function RemoteImagePlaceholder({
  image,
  host,
  testId,
  onPreviewImage,
}: {
  image: ImageRecord;
  host: string;
  testId: string;
  onPreviewImage?(image: ImageRecord): void;
}) {
  const [state, setState] = useState<State>({ kind: 'idle' });
  const abort = useRef<AbortController | null>(null);
  const loadedUrl = state.kind === 'loaded' ? state.url : null;
  useEffect(() => () => abort.current?.abort(), []);
  useEffect(() => (loadedUrl ? () => URL.revokeObjectURL(loadedUrl) : undefined), [loadedUrl]);

  if (state.kind === 'loaded') {
    return <MessageImage image={{ ...image, src: state.url }} testId={testId} onPreviewImage={onPreviewImage} />;
  }
  const load = () => {
    abort.current?.abort();
    const controller = new AbortController();
    abort.current = controller;
    setState({ kind: 'loading' });
    fetchRemoteImage(image.src, controller.signal).then(
      (url) => {
        if (controller.signal.aborted) URL.revokeObjectURL(url);
        else setState({ kind: 'loaded', url });
      },
      (error) => {
        if (!controller.signal.aborted) setState({ kind: 'failed', message: errorMessageText(error) });
      },
    );
  };
  const label = image.title.trim() || image.alt.trim();
  return (
    <button
      type="button"
      data-testid="remote-image-placeholder"
      data-host={host}
      title={image.src}
      disabled={state.kind === 'loading'}
      onClick={load}
      className="my-1 inline-flex max-w-full items-center gap-2 rounded-md border border-dashed bg-muted/40 px-3 py-2 text-left text-xs text-muted-foreground hover:bg-muted"
    >
      <ImageOff className="size-4 shrink-0" aria-hidden />
      <span className="min-w-0">
        <span className="block truncate">
          来自 <span className="font-medium text-foreground">{host}</span> 的图片{label ? `：${label}` : ''}
        </span>
        <span className={state.kind === 'failed' ? 'block text-destructive' : 'block'}>
          {state.kind === 'loading' ? '正在加载…' : state.kind === 'failed' ? `${state.message}（点击重试）` : '点击加载'}
        </span>
      </span>
    </button>
  );
});

/** A message image; one at a remote address waits behind its placeholder. */
export function GuardedMessageImage(props: MessageImageProps) {
  const host = remoteImageHost(props.image.src);
  return host ? <RemoteImagePlaceholder {...props} host={host} /> : <MessageImage {...props} />;
}
