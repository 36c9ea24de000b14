// Redacted JSON text for logs and error notices: values under secret-like keys
// never reach the screen.
import { configSyntaxErrorText } from './engine-config-error';

const SECRET_FRAGMENTS = ['token', 'secret', 'authorization', 'cookie', 'password', 'credential', 'grant', 'apikey', 'api_key', 'api-key'];

/** True for a key whose value must not be shown. */
export function isSecretKey(key: string): boolean {
  const lower = key.toLowerCase();
  if (SECRET_FRAGMENTS.some((fragment) => lower.includes(fragment))) return true;
  // privateKey, access_key, signing-key; a bare "key" (a list key, a map key) stays.
  return lower !== 'key' && (lower.endsWith('_key') || lower.endsWith('-key') || /[a-z0-9]Key$/.test(key));
}

export function stringifyRedacted(value: unknown): string | undefined {
  const seen = new WeakSet<object>();
  try {
    return JSON.stringify(
      value,
      function replacer(this: unknown, key: string, current: unknown) {
        if (key !== '' && isSecretKey(key)) return '[redacted]';
        if (current !== null && typeof current === 'object') {
          if (seen.has(current)) return '<circular>';
          seen.add(current);
        }
        return current;
      },
      2,
    );
  } catch {
    return '<unserializable>';
  }
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
}

// What the browser engines say when a request never got an answer (WebKit,
// Chromium, Firefox). They carry nothing the user can act on in their own
// words, so the user reads one sentence in the interface's language instead.
const NETWORK_FAILURE_TEXTS = new Set(['load failed', 'failed to fetch', 'networkerror when attempting to fetch resource.']);
export const NETWORK_FAILURE_MESSAGE = '网络请求失败：无法连接到服务器，请检查网络或引擎是否仍在运行。';

// The host's opener answers "Failed to open: <the system's reason>"; with no
// application for the address or file the system says only that the
// operation is not supported.
const OPEN_FAILURE = /^Failed to open: (.*)$/s;
const NO_HANDLER_REASONS = new Set(['operation not supported', 'no handler']);
export const NO_HANDLER_MESSAGE = '无法打开：系统中没有能打开它的应用程序。';

/**
 * The user's sentence for a browser's bare network failure, the host's failed
 * open, or OpenCode's unreadable configuration file (which would show the
 * file's text); any other text unchanged.
 */
export function userFacingFailureText(text: string): string {
  const config = configSyntaxErrorText(text);
  if (config) return config;
  const trimmed = text.trim();
  if (NETWORK_FAILURE_TEXTS.has(trimmed.toLowerCase())) return NETWORK_FAILURE_MESSAGE;
  const open = OPEN_FAILURE.exec(trimmed);
  if (open) {
    const reason = open[1].trim();
    return NO_HANDLER_REASONS.has(reason.toLowerCase()) || !reason ? NO_HANDLER_MESSAGE : `无法打开：${reason}`;
  }
  return text;
}

export function errorMessageText(error: unknown): string {
  const config = configSyntaxErrorText(error);
  if (config) return config;
  if (error !== null && typeof error === 'object') {
    const record = error as { message?: unknown; data?: unknown };
    const own = nonBlank(record.message);
    if (own) return userFacingFailureText(own);
    if (record.data !== null && typeof record.data === 'object') {
      const nested = nonBlank((record.data as { message?: unknown }).message);
      if (nested) return userFacingFailureText(nested);
    }
  }
  const text = nonBlank(error);
  if (text) return userFacingFailureText(text);
  return stringifyRedacted(error) ?? '';
}

export function isRequestTimeoutMessage(text: string | null | undefined): boolean {
  return typeof text === 'string' && text.trim().toLowerCase() === 'request timed out.';
}
