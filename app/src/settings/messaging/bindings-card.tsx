import { useState } from 'react';
import { toast } from 'sonner';

import { scopeSetRouterBinding } from '@/clients/server/scope-actions';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { Card } from './card';
import { ChannelRadio } from './channel-radio';
import { channelLabel, type ChannelId } from './channels';
import { emptyPeerFields, optionalText, PeerFields, type PeerFieldValues } from './peer-fields';
import type { Messaging } from './use-messaging';

interface Binding {
  channel?: string;
  identityId?: string | null;
  peerId?: string;
  directory?: string;
  updatedAt?: number | string;
}

const when = (value: number | string | undefined) => (value === undefined ? '-' : new Date(value).toLocaleString());

export function BindingsCard({ m }: { m: Messaging }) {
  const [channel, setChannel] = useState<ChannelId>('feishu');
  const [form, setForm] = useState<PeerFieldValues>(emptyPeerFields);
  const bindings = (m.data!.bindings ?? []) as Binding[];
  const save = async () => {
    const done = await m.run('binding-save', (scope) =>
      scopeSetRouterBinding(scope, { channel, peerId: form.peerId.trim(), identityId: optionalText(form.identityId), directory: optionalText(form.directory) }),
    );
    if (!done) return;
    setForm(emptyPeerFields);
    toast.success('联系人绑定已保存。');
  };
  return (
    <Card title="联系人绑定" description="将渠道中的联系人绑定到此工作区，或查看当前路由表。" testId="messaging-bindings">
      {bindings.length === 0 ? (
        <div className="rounded border border-dashed border-border p-3 text-center text-xs">
          <div className="font-medium">还没有联系人绑定</div>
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
        <PeerFields value={form} onChange={setForm} placeholders={{ identityId: '可选', peerId: '必填，联系人标识', directory: m.directoryHint }} />
        <Button size="sm" disabled={!form.peerId.trim() || m.busy !== null} onClick={() => void save()}>
          保存绑定
        </Button>
      </div>
    </Card>
  );
}
