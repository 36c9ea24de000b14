// What the account service and the admin console beside it answer alike:
// errors with a status and a code, bearer tokens, and CORS for the page of a
// loopback origin or of an origin named with --allow-origin.

export const fail = (status, code, message) => Object.assign(new Error(message), { status, code });

export function bearer(req) {
  const match = /^Bearer\s+(\S+)$/i.exec(req.headers.authorization ?? '');
  return match ? match[1] : '';
}

// The CORS headers for the request's origin, `extra` added; none for another origin.
export function corsHeaders(req, allowOrigins, extra = {}) {
  const origin = req.headers.origin;
  if (!origin) return {};
  let allowed = allowOrigins.includes(origin);
  try {
    const host = new URL(origin).hostname;
    allowed ||= host === '127.0.0.1' || host === 'localhost' || host === '[::1]';
  } catch {
    allowed = false;
  }
  return allowed
    ? {
        'Access-Control-Allow-Origin': origin,
        'Access-Control-Allow-Headers': 'Authorization, Content-Type, Accept',
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        ...extra,
        Vary: 'Origin',
      }
    : {};
}
