import { LoginScreenStyles } from './login-screen-styles';

export function AuthBootScreen() {
  return (
    <div style={{ minHeight: '100vh', background: 'rgb(250, 249, 245)', display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <LoginScreenStyles />
      <div className="cv-login-spinner-page" role="status" aria-label="Loading" />
    </div>
  );
}
