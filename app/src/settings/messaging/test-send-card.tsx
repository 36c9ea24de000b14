import { useState } from 'react';
import { toast } from 'sonner';

import { scopeSendRouterMessage } from '@/clients/server/scope-actions';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { Card } from './card';
import { ChannelRadio } from './channel-radio';
import { sendResultText, type ChannelId, type SendAnswer } from './channels';
import { emptyPeerFields, messagingInputClass, optionalText, PeerFields } from './peer-fields';
import type { Messaging } from './use-messaging';


export function TestSendCard({ m }: { m: Messaging }) {
  const [channel, setChannel] = useState<ChannelId>('feishu');
  const [form, setForm] = useState({ ...emptyPeerFields, autoBind: true, text: '' });
  const [result, setResult] = useState<string | null>(null);
  const [lastPeer, setLastPeer] = useState<SendAnswer | null>(null);
  const send = async () => {
    const done = await m.run('send-test', (scope) =>
      scopeSendRouterMessage(scope, {
        channel,
        text: form.text,
        identityId: optionalText(form.identityId),
        peerId: optionalText(form.peerId),
        directory: optionalText(form.directory),
        autoBind: form.autoBind,
      }),
    );
    if (!done) return;
    const answer = (done.value ?? {}) as SendAnswer;
    setResult(sendResultText(answer));
    setLastPeer(answer.peerId ? { ...answer, identityId: answer.identityId || optionalText(form.identityId) || '-' } : null);
    setForm((f) => ({ ...f, text: '' }));
    toast.success('外发测试消息已发送。');
  };
  return (
    <Card title="外发测试" description="通过工作区的消息路由发送测试消息，并可选择自动绑定联系人。" testId="messaging-test-send">
      <div className="space-y-2">
        <ChannelRadio name="send-channel" value={channel} onChange={setChannel} />
        <PeerFields value={form} onChange={(peer) => setForm({ ...form, ...peer })} placeholders={{ identityId: '可选', peerId: '除非身份默认值处理路由，否则必填', directory: m.directoryHint }} />
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" role="switch" checked={form.autoBind} onChange={(e) => setForm({ ...form, autoBind: e.target.checked })} />
          自动绑定
          <span className="text-xs text-muted-foreground">发送后将当前联系人自动写入路由表。</span>
        </label>
        <label className="flex flex-col gap-1 text-xs">
          <span className="font-medium">消息</span>
          <textarea className={`${messagingInputClass} min-h-20`} aria-label="消息" placeholder="输入一段要发送的测试消息" value={form.text} onChange={(e) => setForm({ ...form, text: e.target.value })} />
        </label>
        <Button size="sm" disabled={!form.text.trim() || m.busy !== null} onClick={() => void send()}>
          发送测试
        </Button>
        {result ? (
          <div className="text-xs" data-testid="send-result">
            <span className="font-medium">发送结果</span> {result}
          </div>
        ) : null}
        {lastPeer ? (
          <div className="flex items-center justify-between rounded border border-border p-2 text-xs">
            <div>
              <div className="font-medium">{`${lastPeer.channel} · ${lastPeer.peerId}`}</div>
              <div className="text-muted-foreground">{`身份 ${lastPeer.identityId} · ${lastPeer.directory ?? ''}`}</div>
            </div>
            <Badge variant="outline">最近发送</Badge>
          </div>
        ) : null}
      </div>
    </Card>
  );
}
