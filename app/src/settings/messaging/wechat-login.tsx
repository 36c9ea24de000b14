import { toast } from 'sonner';

import { scopeStartWechatLogin, scopeWaitWechatLogin } from '@/clients/server/scope-actions';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import type { MessagingIdentity } from './channels';
import { toQrImageSource } from './qr';
import type { Messaging } from './use-messaging';

export interface WechatLoginState {
  sessionKey: string;
  image: string | null;
  message: string;
}

export const EMPTY_LOGIN: WechatLoginState = { sessionKey: '', image: null, message: '' };

interface Props {
  m: Messaging;
  identities: MessagingIdentity[];
  login: WechatLoginState;
  setLogin: (next: WechatLoginState) => void;
}

export function WechatLogin({ m, identities, login, setLogin }: Props) {
  const id = identities[0]?.id;
  const start = async () => {
    const done = await m.run('wechat-login-start', (scope) => scopeStartWechatLogin(scope, { id, force: true }));
    const wechat = (done?.value as { wechat?: { qrcodeUrl?: string; sessionKey?: string; message?: string } } | null)?.wechat;
    if (!done) return;
    let image: string | null = null;
    let message = wechat?.message ?? '';
    try {
      image = await toQrImageSource(wechat?.qrcodeUrl);
    } catch (error) {
      message = `二维码渲染失败：${error instanceof Error ? error.message : String(error)}`;
    }
    setLogin({ sessionKey: wechat?.sessionKey ?? '', image, message });
    toast.success('微信二维码已生成。');
  };
  const wait = async () => {
    const done = await m.run('wechat-login-wait', (scope) => scopeWaitWechatLogin(scope, { id, sessionKey: login.sessionKey, timeoutMs: 12_000 }));
    if (!done) return;
    const wechat = (done.value as { wechat?: { message?: string; connected?: boolean } } | null)?.wechat;
    if (wechat?.connected) {
      setLogin({ sessionKey: '', image: null, message: wechat.message ?? '' });
      toast.success('微信已连接。');
    } else {
      setLogin({ ...login, message: wechat?.message ?? login.message });
      if (wechat?.message) toast(wechat.message);
    }
  };
  return (
    <div className="mt-3 space-y-2">
      <div className="text-sm font-medium">扫码连接</div>
      <p className="text-xs text-muted-foreground">生成二维码后使用微信扫码，再点击完成连接。</p>
      {login.image ? (
        <div className="flex items-start gap-3">
          <img src={login.image} alt="微信登录二维码" width={176} height={176} className="size-44 bg-white" />
          <div className="space-y-2 text-xs">
            <p>{login.message || '使用微信扫描二维码后完成连接。'}</p>
            <Badge variant="outline" data-testid="wechat-session">{`Session ${login.sessionKey}`}</Badge>
          </div>
        </div>
      ) : login.message ? (
        <div className="text-xs">
          <span className="font-medium">微信登录</span> <span className="text-muted-foreground">{login.message}</span>
        </div>
      ) : null}
      <div className="flex gap-2">
        <Button size="sm" variant="outline" disabled={m.busy !== null} onClick={() => void start()}>
          生成二维码
        </Button>
        <Button size="sm" disabled={!login.sessionKey || m.busy !== null} onClick={() => void wait()}>
          完成连接
        </Button>
      </div>
    </div>
  );
}
