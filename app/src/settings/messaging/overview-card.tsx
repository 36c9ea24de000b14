import { RefreshCw } from 'lucide-react';
import { toast } from 'sonner';

import { setMessagingEnabled } from '@/clients/server/scope-actions';
import { cn } from '@/lib/cn';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { messagingChannels } from './channels';
import { Card } from './card';
import type { Messaging } from './use-messaging';

interface Health {
  channels?: Record<string, unknown>;
  activity?: { lastMessageAt?: number | string | null; inboundToday?: number; outboundToday?: number };
}

function lastMessage(value: number | string | null | undefined): string {
  if (value === null || value === undefined || value === '') return 'N/A';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return 'N/A';
  return date.toLocaleString('zh-CN', { month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit', hour12: false });
}

export function OverviewCard({ m }: { m: Messaging }) {
  const data = m.data!;
  const health = (data.health ?? null) as Health | null;
  const workspace = m.connection?.workspace;
  const count = data.channels.feishu.items.length + data.channels.dingtalk.items.length + data.channels.wechat.items.length;
  const toggle = async (enabled: boolean) => {
    const done = await m.run(enabled ? 'messaging-enable' : 'messaging-disable', (scope) => setMessagingEnabled(scope, enabled));
    if (done) toast.success(enabled ? '消息模块已开启。' : '消息模块已关闭。');
  };
  return (
    <Card title="消息概览" description="消息路由 Relaywick 的运行状况、工作区的消息配置和消息活动。" testId="messaging-overview">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div>
          <div className="text-sm font-medium">{workspace?.displayName?.trim() || workspace?.name || ''}</div>
          <div className="text-xs text-muted-foreground">{`${data.scope.baseUrl} · 工作区 ${data.scope.workspaceId}`}</div>
        </div>
        <div className="flex flex-wrap items-center gap-1">
          <Badge variant={data.messagingEnabled ? 'default' : 'secondary'}>{data.messagingEnabled ? '消息已开启' : '消息已关闭'}</Badge>
          <Badge variant={health ? 'default' : 'destructive'}>{health ? '路由可达' : '路由不可用'}</Badge>
          <Badge variant="outline">{`${count} 个身份`}</Badge>
          <Button size="icon-sm" variant="ghost" aria-label="刷新消息状态" title="刷新消息状态" onClick={() => void m.overview.refetch()}>
            <RefreshCw className={cn('size-4', m.overview.isFetching && 'animate-spin')} aria-hidden />
          </Button>
        </div>
      </div>
      <div className="mt-3 flex flex-wrap gap-1">
        {messagingChannels.map((c) => (
          <Badge key={c.id} variant={health?.channels?.[c.id] ? 'default' : 'outline'} data-active={Boolean(health?.channels?.[c.id])}>
            {c.label}
          </Badge>
        ))}
      </div>
      <dl className="mt-3 grid grid-cols-3 gap-2 text-xs">
        <div><dt className="text-muted-foreground">最近活动</dt><dd>{lastMessage(health?.activity?.lastMessageAt)}</dd></div>
        <div><dt className="text-muted-foreground">今日入站</dt><dd>{health?.activity?.inboundToday ?? 0}</dd></div>
        <div><dt className="text-muted-foreground">今日出站</dt><dd data-testid="outbound-today">{health?.activity?.outboundToday ?? 0}</dd></div>
      </dl>
      <div className="mt-3 flex gap-2">
        <Button size="sm" variant="outline" disabled={!data.messagingEnabled || m.busy !== null} onClick={() => void toggle(false)}>关闭消息</Button>
        <Button size="sm" disabled={data.messagingEnabled || m.busy !== null} onClick={() => void toggle(true)}>开启消息</Button>
      </div>
    </Card>
  );
}
