import { MessageCircle, MessagesSquare, Send } from 'lucide-react';
import { useState } from 'react';
import { toast } from 'sonner';

import { scopeDeleteDingTalkIdentity, scopeDeleteFeishuIdentity, scopeDeleteWechatIdentity } from '@/clients/server/scope-actions';
import { cn } from '@/lib/cn';
import { Badge } from '@/ui/badge';
import { Card } from './card';
import { channelStateLabel, messagingChannels, type ChannelId, type MessagingIdentity } from './channels';
import { CredentialForm } from './credential-form';
import { IdentityList } from './identity-list';
import type { Messaging } from './use-messaging';
import { EMPTY_LOGIN, WechatLogin, type WechatLoginState } from './wechat-login';

const ICONS = { feishu: Send, dingtalk: MessagesSquare, wechat: MessageCircle } as const;
const DELETED = { feishu: '已删除飞书身份', dingtalk: '已删除钉钉身份', wechat: '已删除微信身份' } as const;
const REMOVE = { feishu: scopeDeleteFeishuIdentity, dingtalk: scopeDeleteDingTalkIdentity, wechat: scopeDeleteWechatIdentity } as const;

export function ChannelsCard({ m }: { m: Messaging }) {
  const [tab, setTab] = useState<ChannelId>('feishu');
  const [login, setLogin] = useState<WechatLoginState>(EMPTY_LOGIN);
  const channel = messagingChannels.find((c) => c.id === tab)!;
  const items = (m.data!.channels[tab].items ?? []) as MessagingIdentity[];
  const remove = async (id: string) => {
    const done = await m.run(`identity-delete-${id}`, (scope) => REMOVE[tab](scope, id));
    if (!done) return;
    if (tab === 'wechat') setLogin(EMPTY_LOGIN);
    toast.success(`${DELETED[tab]} ${id}。`);
  };
  return (
    <Card title="消息渠道" description="按渠道管理消息身份。当前页面只展示飞书、钉钉和微信入口。" testId="messaging-channels">
      <div role="tablist" className="mb-3 inline-flex rounded-md border border-border p-0.5 text-sm">
        {messagingChannels.map((c) => {
          const Icon = ICONS[c.id];
          return (
            <button key={c.id} type="button" role="tab" aria-selected={tab === c.id} className={cn('flex items-center gap-1 rounded px-3 py-1', tab === c.id && 'bg-accent font-medium')} onClick={() => setTab(c.id)}>
              <Icon className="size-4" aria-hidden />
              {c.label}
            </button>
          );
        })}
      </div>
      <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
        <div>
          <div className="text-sm font-medium">{channel.label}</div>
          <p className="text-xs text-muted-foreground">{channel.description}</p>
        </div>
        <div className="flex gap-1">
          <Badge variant="secondary">{channelStateLabel(items)}</Badge>
          <Badge variant="outline">{`${items.length} 个身份`}</Badge>
        </div>
      </div>
      <IdentityList items={items} busy={m.busy !== null} onDelete={(id) => void remove(id)} />
      {tab === 'wechat' ? (
        <WechatLogin m={m} identities={items} login={login} setLogin={setLogin} />
      ) : (
        <CredentialForm key={tab} channel={tab} m={m} identities={items} />
      )}
    </Card>
  );
}
