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
  useSettingsErrorToast(data?.bindingsError || null, '联系人绑定');
  if (!data) {
    return (
      <div className="mt-6">
        <Card title="消息身份">
          <p className="text-xs text-muted-foreground">{m.overview.isLoading ? '正在确认工作区的 Corvina 服务…' : '当前工作区没有连接到提供消息功能的 Corvina 服务器。'}</p>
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
