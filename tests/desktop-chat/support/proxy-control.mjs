// The test's side of the OpenCode proxy (opencode-proxy.mjs): its control
// socket, HTTP over a Unix socket. The socket appears once OpenCode has been
// started through the proxy; calls before that fail.
import http from 'node:http';

export function proxyControl(socketPath) {
  const call = (method, route) =>
    new Promise((resolve, reject) => {
      const req = http.request({ socketPath, method, path: route, timeout: 10_000 }, (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (chunk) => (body += chunk));
        res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(body)) : reject(new Error(`proxy ${route}: ${res.statusCode}`))));
      });
      req.on('timeout', () => req.destroy(new Error(`proxy ${route}: no answer`)));
      req.on('error', reject);
      req.end();
    });
  return {
    state: () => call('GET', '/state'),
    // Closes every open event stream and holds new subscriptions.
    cut: () => call('POST', '/cut'),
    // Lets the held subscriptions through.
    release: () => call('POST', '/release'),
    // The prompt bodies OpenCode received, in order.
    prompts: () => call('GET', '/prompts'),
  };
}
