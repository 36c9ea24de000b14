import { Card } from './card';
import type { Messaging } from './use-messaging';

export function DiagnosticsCard({ m }: { m: Messaging }) {
  const health = (m.data!.health ?? null) as { agent?: { path?: string | null }; config?: { groupsEnabled?: boolean } } | null;
  const rows: [string, string][] = [
    ['作用域来源', m.data!.scope.source],
    ['Workspace', m.data!.scope.workspaceId],
    ['Agent 文件', health?.agent?.path || '未报告'],
    ['群组已启用', health?.config?.groupsEnabled ? '是' : '否'],
  ];
  return (
    <Card title="诊断说明" description="React 页面使用 Corvina Server 消息 API，不直接复制后端路由规则。">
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
