import loginScreenStyles from './login-screen.css?inline';

export { loginScreenStyles };

/** The sign-in screens' one style sheet; their colours do not follow the theme. */
export function LoginScreenStyles() {
  return <style>{loginScreenStyles}</style>;
}
