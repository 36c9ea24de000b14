import { Trash2 } from 'lucide-react';

import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { identityLine, type MessagingIdentity } from './channels';

export function IdentityList({ items, busy, onDelete }: { items: MessagingIdentity[]; busy: boolean; onDelete: (id: string) => void }) {
  if (items.length === 0) {
    return (
      <div className="rounded border border-dashed border-border p-3 text-center text-xs">
        <div className="font-medium">还没有消息身份</div>
        <div className="text-muted-foreground">保存一组身份信息后，这里会显示可用账号。</div>
      </div>
    );
  }
  return (
    <ul className="space-y-2">
      {items.map((item) => (
        <li key={item.id} className="flex items-center justify-between gap-2 rounded border border-border p-2 text-xs" data-testid="messaging-identity" data-identity-id={item.id}>
          <div>
            <div className="font-medium">{item.id}</div>
            <div className="text-muted-foreground">{identityLine(item)}</div>
          </div>
          <div className="flex items-center gap-1">
            <Badge variant={item.running ? 'default' : 'secondary'}>{item.running ? '在线' : '空闲'}</Badge>
            <Button size="icon-sm" variant="ghost" aria-label={`删除消息身份 ${item.id}`} title={`删除消息身份 ${item.id}`} disabled={busy} onClick={() => onDelete(item.id)}>
              <Trash2 className="size-4" aria-hidden />
            </Button>
          </div>
        </li>
      ))}
    </ul>
  );
}
