// The wording of a pending permission request as the inline card shows it.
import { trimmedText } from '../../workspace/events/stream-event';
import { recordOf } from '../timeline/text-utils';

export interface PermissionDescription {
  title: string;
  message: string;
  permissionLabel: string;
  scopeLabel: string;
  scopeValue: string;
  note: string | null;
  /** A tool call that keeps failing with the same input. */
  loop: boolean;
}

function patternsOf(value: unknown): string {
  if (!Array.isArray(value)) return '';
  return value.map(trimmedText).filter(Boolean).join(', ');
}

export function describePermission(request: Readonly<Record<string, unknown>>): PermissionDescription {
  const permission = trimmedText(request.permission);
  const patterns = patternsOf(request.patterns);
  if (permission === 'doom_loop') {
    const tool = trimmedText(recordOf(request.metadata).tool);
    return {
      title: '检测到循环重试',
      message: 'Corvina 检测到相同输入的工具调用反复失败，正在确认是否还要继续尝试。',
      permissionLabel: '循环重试',
      scopeLabel: tool ? '工具' : '重复调用',
      scopeValue: tool || patterns || '重复工具调用',
      note: '拒绝可停止循环；如果你希望代理继续尝试，则可以允许。',
      loop: true,
    };
  }
  return {
    title: '需要授权',
    message: 'Corvina 请求授权以继续执行。',
    permissionLabel: permission,
    scopeLabel: '范围',
    scopeValue: patterns,
    note: null,
    loop: false,
  };
}
