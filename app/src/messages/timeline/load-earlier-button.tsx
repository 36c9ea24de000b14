import { ArrowUp, LoaderCircle } from 'lucide-react';

import { Button } from '@/ui/button';

export function LoadEarlierButton({ loading, onLoad }: { loading: boolean; onLoad?(): void }) {
  return (
    <div className="flex justify-center">
      <Button variant="outline" size="sm" disabled={loading} onClick={() => onLoad?.()} className="rounded-full">
        {loading ? <LoaderCircle className="size-3.5 animate-spin" aria-hidden /> : <ArrowUp className="size-3.5" aria-hidden />}
        {loading ? '正在加载更早的消息' : '加载更早的消息'}
      </Button>
    </div>
  );
}
