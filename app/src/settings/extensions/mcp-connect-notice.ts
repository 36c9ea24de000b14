// What the user is told about a server's connection: "已连接" only once the
// engine reports it connected; otherwise what the engine says instead.
export type ConnectNoticeKind = 'success' | 'error' | 'warning' | 'info';

export interface ConnectNotice {
  kind: ConnectNoticeKind;
  text: string;
}

const reason = (value: unknown) => {
  const text = value && typeof value === 'object' ? (value as { error?: unknown }).error : undefined;
  return typeof text === 'string' && text.trim() ? `：${text.trim()}` : '。';
};

/** The notice for `label` from the engine's status of the server, or null while the engine reports none. */
export function connectNotice(label: string, status: unknown): ConnectNotice | null {
  const kind = status && typeof status === 'object' ? (status as { status?: unknown }).status : undefined;
  switch (kind) {
    case 'connected':
      return { kind: 'success', text: `已连接 ${label}。` };
    case 'failed':
      return { kind: 'error', text: `${label} 未能连接${reason(status)}` };
    case 'needs_auth':
      return { kind: 'warning', text: `${label} 需要认证后才能连接。` };
    case 'needs_client_registration':
      return { kind: 'warning', text: `${label} 需要先注册客户端才能连接${reason(status)}` };
    case 'disabled':
      return { kind: 'info', text: `${label} 已禁用，没有连接。` };
    case undefined:
      return null;
    default:
      return { kind: 'warning', text: `${label} 没有连接（状态：${String(kind)}）。` };
  }
}

/** The status the engine reports for `name` in its status answer. */
export const statusOf = (answer: unknown, name: string): unknown =>
  answer && typeof answer === 'object' ? (answer as Record<string, unknown>)[name] : undefined;
