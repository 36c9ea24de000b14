import { ExternalLink, RotateCw } from 'lucide-react';
import { useEffect } from 'react';
import { toast } from 'sonner';

import { startFrameDrag } from '../shell/window-drag';
import { authProviderLabel, type AuthProviderItem, type DesktopAuthSession } from './auth-types';
import { LoginScreenStyles } from './login-screen-styles';

export const LOGIN_WAIT_MS = 60_000;

export interface LoginScreenProps {
  providers: AuthProviderItem[];
  session: DesktopAuthSession;
  startingProviderId: string | null;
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

export function LoginScreen(props: LoginScreenProps) {
  const { providers, session, startingProviderId, loading, error, onStart, onCancel } = props;
  const waiting = startingProviderId !== null;

  useEffect(() => {
    if (error && error.trim()) toast.error(error);
  }, [error]);

  useEffect(() => {
    if (!startingProviderId) return;
    const timer = setTimeout(() => {
      toast.warning('登录超时，请重试');
      onCancel();
    }, LOGIN_WAIT_MS);
    return () => clearTimeout(timer);
  }, [startingProviderId, onCancel]);

  const first = providers[0];
  return (
    <div className="cv-login-root" onMouseDown={startFrameDrag}>
      <LoginScreenStyles />
      <div className="cv-login-content" data-no-window-drag>
        <img className="cv-login-logo-inline" src="/single.png" alt="Corvina" width={150} height={150} />
        {session.authenticated ? <LoginUserRow session={session} onLogout={props.onLogout} /> : null}
        <div className="cv-login-actions">
          {first ? (
            <button
              type="button"
              className={waiting ? 'cv-login-btn cv-login-btn-waiting' : 'cv-login-btn'}
              disabled={loading}
              onClick={() => {
                if (!waiting) onStart(first.id || 'browser');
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
