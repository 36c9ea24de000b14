import { useSettingsErrorToast } from '../frame/use-settings-error-toast';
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
  useSettingsErrorToast(data?.healthError || null, '消息概览');
  useSettingsErrorToast(channelErrors || null, '消息渠道');
  useSettingsErrorToast(data?.bindingsError || null, 'Peer 绑定');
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
