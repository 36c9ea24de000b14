import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import type { AutomationTemplate } from './drafts';
import { newestFirst } from './engine-state';
import { EmptyState } from './empty-state';
import { describeTemplateSchedule } from './schedule';

interface Props {
  signedIn: boolean;
  loading: boolean;
  failed: boolean;
  templates: AutomationTemplate[];
  disabled: boolean;
  onUse: (template: AutomationTemplate) => void;
}

function emptyCase({ signedIn, loading, failed }: Props): [string, string] {
  if (!signedIn) return ['登录后查看模板', '登录后可加载当前工作区可用的管理端模板。'];
  if (loading) return ['正在加载模板', '正在同步当前可用的自动化模板。'];
  if (failed) return ['模板暂时不可用', '管理端模板当前无法读取，请稍后刷新重试。'];
  return ['没有可用模板', '当前还没有可直接使用的自动化模板。'];
}

export function TemplateLibrary(props: Props) {
  const list = props.signedIn ? newestFirst(props.templates) : [];
  return (
    <section className="space-y-3">
      <div>
        <h2 className="text-sm font-semibold">模板库</h2>
        <p className="text-xs text-muted-foreground">选择后可直接带入新建自动化。</p>
      </div>
      {list.length === 0 ? (
        <EmptyState title={emptyCase(props)[0]} text={emptyCase(props)[1]} />
      ) : (
        <div className="grid gap-3 sm:grid-cols-2">
          {list.map((template) => (
            <div key={template.id ?? template.name} className="space-y-2 rounded-lg border border-border p-3">
              <div className="text-sm font-medium">{template.name}</div>
              <div className="flex flex-wrap gap-1">
                <Badge variant="secondary">{describeTemplateSchedule(template)}</Badge>
                {template.category ? <Badge variant="outline">{template.category}</Badge> : null}
              </div>
              <p className="text-xs text-muted-foreground">{template.description?.trim() || '暂无描述。'}</p>
              <Button size="sm" variant="outline" disabled={props.disabled} onClick={() => props.onUse(template)}>
                使用模板 {template.name}
              </Button>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
