import { useErrorToastOnce } from '../automations/use-error-toast-once';
import { BindingsCard } from './bindings-card';
import { Card } from './card';
import { ChannelsCard } from './channels-card';
import { messagingChannels } from './channels';
import { DiagnosticsCard } from './diagnostics-card';
import { OverviewCard } from './overview-card';
import { TestSendCard } from './test-send-card';
import { useMessaging } from './use-messaging';

export default function MessagingSettings() {
  const m = useMessaging();
  const data = m.data;
  const channelErrors = data
    ? messagingChannels
        .filter((c) => data.channels[c.id].error)
        .map((c) => `${c.label}：${data.channels[c.id].error}`)
        .join('\n')
    : '';
  useErrorToastOnce('消息概览', data?.healthError || null);
  useErrorToastOnce('消息渠道', channelErrors || null);
  useErrorToastOnce('Peer 绑定', data?.bindingsError || null);
  if (!data) {
    return (
      <div className="mt-6">
        <Card title="消息身份">
          <p className="text-xs text-muted-foreground">{m.overview.isLoading ? '正在解析 Corvina workspace 作用域...' : '当前 workspace 未绑定到提供 workspace 作用域消息能力的 Corvina host。'}</p>
        </Card>
      </div>
    );
  }
  return (
    <div className="mt-6 space-y-4" data-testid="messaging-settings">
      <OverviewCard m={m} />
      <ChannelsCard m={m} />
      <BindingsCard m={m} />
      <TestSendCard m={m} />
      <DiagnosticsCard m={m} />
    </div>
  );
}
