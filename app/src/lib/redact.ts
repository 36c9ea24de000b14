// Redacted JSON text for logs and error notices: values under secret-like keys
// never reach the screen.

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

export function errorMessageText(error: unknown): string {
  if (error !== null && typeof error === 'object') {
    const record = error as { message?: unknown; data?: unknown };
    const own = nonBlank(record.message);
    if (own) return own;
    if (record.data !== null && typeof record.data === 'object') {
      const nested = nonBlank((record.data as { message?: unknown }).message);
      if (nested) return nested;
    }
  }
  const text = nonBlank(error);
  if (text) return text;
  return stringifyRedacted(error) ?? '';
}

export function isRequestTimeoutMessage(text: string | null | undefined): boolean {
  return typeof text === 'string' && text.trim().toLowerCase() === 'request timed out.';
}
