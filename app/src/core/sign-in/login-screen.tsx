import { Check, Copy, ExternalLink, RotateCw } from 'lucide-react';
import { useEffect, useState } from 'react';

import { copyTextToClipboard } from '@/lib/clipboard';
import { earlyToast } from '@/lib/early-toast';
import { startFrameDrag } from '../shell/window-drag';
import { ATTEMPT_POLL_LIMIT_MS } from './auth-controller';
import { authProviderLabel, type AuthProviderItem, type DesktopAuthSession } from './auth-types';
import { LoginScreenStyles } from './login-screen-styles';

export const LOGIN_WAIT_MS = 60_000;
/** With the address shown for opening by hand, the wait lasts as long as the polling. */
export const MANUAL_LOGIN_WAIT_MS = ATTEMPT_POLL_LIMIT_MS;

export interface LoginScreenProps {
  providers: AuthProviderItem[];
  /** The first provider list is on its way: the button shows already, and a press waits for the list. */
  providersPending?: boolean;
  session: DesktopAuthSession;
  startingProviderId: string | null;
  /** The awaited login's address. */
  loginUrl?: string | null;
  /** Why the system browser did not open `loginUrl`: the address is then shown to open by hand. */
  openFailure?: string | null;
  loading: boolean;
  error: string | null;
  onStart: (providerId: string) => void;
  onCancel: () => void;
  onLogout: () => void;
  onRetry: () => void;
  onOpenTerms: () => void;
}

function LoginUserRow({ session, onLogout }: { session: DesktopAuthSession; onLogout: () => void }) {
  const name = session.user?.displayName?.trim() ?? '';
  const provider = authProviderLabel(session.provider);
  return (
    <div className="cv-login-user">
      <span className="cv-login-avatar">{name ? name.charAt(0).toUpperCase() : '?'}</span>
      <span className="cv-login-username">
        {name || '已登录'}
        {provider ? <span className="cv-login-username-provider"> · {provider}</span> : null}
      </span>
      <button type="button" className="cv-login-logout" onClick={onLogout}>
        退出
      </button>
    </div>
  );
}

function ManualLoginAddress({ url, failure }: { url: string; failure: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1400);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    copyTextToClipboard(url).then(
      () => setCopied(true),
      (error: unknown) => earlyToast.error(error instanceof Error && error.message ? error.message : '复制失败。'),
    );
  };
  return (
    <div className="cv-login-manual" role="alert" data-testid="login-manual-address">
      <p className="cv-login-manual-title">无法打开系统浏览器</p>
      <p className="cv-login-manual-reason">{failure}</p>
      <p className="cv-login-manual-hint">请在任意浏览器中打开下面的地址完成登录，登录后这里会自动继续。</p>
      <div className="cv-login-manual-row">
        <code className="cv-login-manual-url" data-testid="login-url">
          {url}
        </code>
        <button type="button" className="cv-login-manual-copy" aria-label="复制登录地址" onClick={copy}>
          {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
          {copied ? '已复制' : '复制'}
        </button>
      </div>
    </div>
  );
}

export function LoginScreen(props: LoginScreenProps) {
  const { providers, session, startingProviderId, loading, error, onStart, onCancel } = props;
  const waiting = startingProviderId !== null;
  const manualUrl = waiting && props.openFailure && props.loginUrl ? props.loginUrl : null;

  useEffect(() => {
    if (error && error.trim()) earlyToast.error(error);
  }, [error]);

  const manual = manualUrl !== null;
  useEffect(() => {
    if (!startingProviderId) return;
    const timer = setTimeout(
      () => {
        earlyToast.warning('登录超时，请重试');
        onCancel();
      },
      manual ? MANUAL_LOGIN_WAIT_MS : LOGIN_WAIT_MS,
    );
    return () => clearTimeout(timer);
  }, [startingProviderId, onCancel, manual]);

  const first = providers[0];
  const offered = first !== undefined || props.providersPending === true;
  return (
    <div className="cv-login-root" onMouseDown={startFrameDrag}>
      <LoginScreenStyles />
      <div className="cv-login-content" data-no-window-drag>
        <img className="cv-login-logo-inline" src="/single.png" alt="Corvina" width={150} height={150} />
        {session.authenticated ? <LoginUserRow session={session} onLogout={props.onLogout} /> : null}
        <div className="cv-login-actions">
          {offered ? (
            <button
              type="button"
              className={waiting ? 'cv-login-btn cv-login-btn-waiting' : 'cv-login-btn'}
              disabled={loading && !props.providersPending}
              onClick={() => {
                if (!waiting) onStart(first?.id || 'browser');
              }}
            >
              {waiting ? <span className="cv-login-spinner" aria-hidden /> : <ExternalLink size={16} aria-hidden />}
              {waiting ? 'Login...' : 'Login'}
            </button>
          ) : (
            <>
              {error ? <p className="cv-login-notice">{error}</p> : null}
              <button type="button" className="cv-login-secondary" disabled={loading} onClick={props.onRetry}>
                <RotateCw size={14} aria-hidden />
                重试
              </button>
            </>
          )}
          {manualUrl ? <ManualLoginAddress url={manualUrl} failure={props.openFailure ?? ''} /> : null}
          {waiting ? (
            <button type="button" className="cv-login-cancel" onClick={onCancel}>
              取消
            </button>
          ) : null}
        </div>
        <p className="cv-login-terms">
          登录即表示同意{' '}
          <button type="button" className="cv-login-terms-link" onClick={props.onOpenTerms}>
            服务条款
          </button>
        </p>
      </div>
    </div>
  );
}
