import { useState } from 'react';
import { toast } from 'sonner';

import { scopeSetRouterBinding } from '@/clients/server/scope-actions';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { Card } from './card';
import { ChannelRadio } from './channel-radio';
import { channelLabel, type ChannelId } from './channels';
import type { Messaging } from './use-messaging';

interface Binding {
  channel?: string;
  identityId?: string | null;
  peerId?: string;
  directory?: string;
  updatedAt?: number | string;
}

const input = 'w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm';
const optional = (text: string) => (text.trim() ? text.trim() : undefined);
const when = (value: number | string | undefined) => (value === undefined ? '-' : new Date(value).toLocaleString());

export function BindingsCard({ m }: { m: Messaging }) {
  const [channel, setChannel] = useState<ChannelId>('feishu');
  const [form, setForm] = useState({ identityId: '', peerId: '', directory: '' });
  const bindings = (m.data!.bindings ?? []) as Binding[];
  const save = async () => {
    const done = await m.run('binding-save', (scope) =>
      scopeSetRouterBinding(scope, { channel, peerId: form.peerId.trim(), identityId: optional(form.identityId), directory: optional(form.directory) }),
    );
    if (!done) return;
    setForm({ identityId: '', peerId: '', directory: '' });
    toast.success('Peer 绑定已保存。');
  };
  return (
    <Card title="Peer 绑定" description="将通道 peer 绑定到此 workspace，或查看当前路由表。" testId="messaging-bindings">
      {bindings.length === 0 ? (
        <div className="rounded border border-dashed border-border p-3 text-center text-xs">
          <div className="font-medium">还没有 Peer 绑定</div>
          <div className="text-muted-foreground">保存一条绑定后，消息路由会优先命中当前工作区。</div>
        </div>
      ) : (
        <ul className="space-y-2">
          {bindings.map((b, i) => (
            <li key={`${b.channel}-${b.identityId}-${b.peerId}-${i}`} className="flex items-center justify-between rounded border border-border p-2 text-xs" data-testid="messaging-binding">
              <div>
                <div className="font-medium">{`${b.channel} · ${b.peerId}`}</div>
                <div className="text-muted-foreground">{`身份 ${b.identityId || '-'} · ${b.directory ?? ''}`}</div>
                <div className="text-muted-foreground">{`更新于 ${when(b.updatedAt)}`}</div>
              </div>
              <Badge variant="outline">{channelLabel(b.channel ?? '')}</Badge>
            </li>
          ))}
        </ul>
      )}
      <div className="mt-3 space-y-2">
        <ChannelRadio name="router-channel" value={channel} onChange={setChannel} />
        <label className="flex flex-col gap-1 text-xs">
          <span className="font-medium">身份 ID</span>
          <input className={input} aria-label="身份 ID" placeholder="可选" value={form.identityId} onChange={(e) => setForm({ ...form, identityId: e.target.value })} />
        </label>
        <label className="flex flex-col gap-1 text-xs">
          <span className="font-medium">Peer ID</span>
          <input className={input} aria-label="Peer ID" placeholder="必填 peer 标识" value={form.peerId} onChange={(e) => setForm({ ...form, peerId: e.target.value })} />
        </label>
        <label className="flex flex-col gap-1 text-xs">
          <span className="font-medium">目录</span>
          <input className={input} aria-label="目录" placeholder={m.directoryHint} value={form.directory} onChange={(e) => setForm({ ...form, directory: e.target.value })} />
        </label>
        <Button size="sm" disabled={!form.peerId.trim() || m.busy !== null} onClick={() => void save()}>
          保存绑定
        </Button>
      </div>
    </Card>
  );
}
