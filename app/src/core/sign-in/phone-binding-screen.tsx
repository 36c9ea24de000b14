import { Phone } from 'lucide-react';

import { LoginScreenStyles } from './login-screen-styles';
import { startFrameDrag } from '../shell/window-drag';

export function PhoneBindingScreen({ onBind, onCancel }: { onBind: () => void; onCancel: () => void }) {
  return (
    <div className="cv-login-root" onMouseDown={startFrameDrag}>
      <LoginScreenStyles />
      <div className="cv-login-content" data-no-window-drag>
        <img className="cv-login-logo-inline" src="/single.png" alt="Corvina" width={150} height={150} />
        <h1 className="cv-login-title">绑定手机号</h1>
        <p className="cv-login-subtitle">请先完成手机号绑定，验证后将自动登录</p>
        <div className="cv-login-actions">
          <button type="button" className="cv-login-btn" onClick={onBind}>
            <Phone size={16} aria-hidden />
            前往绑定手机号
          </button>
          <button type="button" className="cv-login-cancel" onClick={onCancel}>
            取消，重新登录
          </button>
        </div>
      </div>
    </div>
  );
}
