import { isInsecureRemoteUrl } from '@/workspace/remote-links/connect-remote-link';

/** Warns when the token would travel over plain http to another machine. */
export function InsecureHostWarning({ hostUrl }: { hostUrl: string }) {
  if (!isInsecureRemoteUrl(hostUrl)) return null;
  return (
    <p role="alert" data-testid="insecure-host-warning" className="mt-3 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-xs text-amber-700 dark:text-amber-300">
      此地址使用未加密的 http 连接到其他计算机，访问令牌可能被网络上的他人截获。请仅在可信网络中继续。
    </p>
  );
}
