import { Card } from './card';
import type { Messaging } from './use-messaging';

export function DiagnosticsCard({ m }: { m: Messaging }) {
  const health = (m.data!.health ?? null) as { agent?: { path?: string | null }; config?: { groupsEnabled?: boolean } } | null;
  const rows: [string, string][] = [
    ['作用域来源', m.data!.scope.source],
    ['工作区', m.data!.scope.workspaceId],
    ['智能体文件', health?.agent?.path || '未报告'],
    ['群组已启用', health?.config?.groupsEnabled ? '是' : '否'],
  ];
  return (
    <Card title="诊断说明" description="以下是 Corvina 服务器报告的消息路由信息，可用于排查问题。">
      <dl className="grid grid-cols-2 gap-2 text-xs">
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt className="text-muted-foreground">{label}</dt>
            <dd className="break-all">{value}</dd>
          </div>
        ))}
      </dl>
    </Card>
  );
}
