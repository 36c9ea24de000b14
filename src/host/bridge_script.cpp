/*
 * Produces two pieces of JavaScript as text: the one that installs the page's bridge and the one
 * that settles a single call of it. In the page, invoke and host both go through post, which files
 * a promise under a fresh id and sends the message. The answer reaches settle either as the
 * message's reply or through __settle, and the first one removes the entry, so a second finds
 * nothing. fetch is layered on host calls: http.fetch yields a rid, fetch_send the status and
 * headers, and the body is then streamed from the application's own scheme. Events arrive
 * separately, through __emit.
 */
#include "host/bridge_script.h"

#include "util/json.h"

namespace corvina::host {

namespace {

// Holds two placeholders that bridge_script must fill before the script can run. The body address
// '/__corvina/fetch/' plus rid has to agree with kFetchPrefix in asset_protocol.cpp, which cuts
// that prefix off again. An abort while http.fetch is pending reaches no listener, since cancel is
// attached only once the rid is known; the check after fetch_send notices it and the catch block
// sends fetch_cancel. toBase64 works in steps of 0x8000 bytes to bound the arguments of one apply
// call: 70000 bytes go as 32768, 32768 and 4464.
const char* const kScript = R"JS((() => {
  'use strict';
  if (window.__CORVINA__ || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.corvina) return;
  const channel = window.webkit.messageHandlers.corvina;
  const KEY = '@KEY@';
  const ORIGIN = 'corvina-app://localhost';
  // Origins the page's policy lets it reach itself (the local engine): their
  // requests go through the web view's own network stack, which streams large
  // bodies far faster than the host's fetch can hand them over. Event streams
  // stay with the host's fetch, which hands each event over at once (the
  // network stack holds small pieces back for a few ms).
  const DIRECT = new Set(@DIRECT@);
  const direct = (request) =>
    DIRECT.has(new URL(request.url).origin) && !/text\/event-stream/i.test(request.headers.get('accept') || '');
  const pageFetch = window.fetch.bind(window);

  // Every call carries an id the host answers with: a result as JSON text,
  // a failure as the error text itself. The host's reply to the message
  // carries the answer when it had one at once, and nothing otherwise; a
  // later answer comes through __settle. Ids start with a token drawn by each
  // page load, so an answer meant for a page left behind settles nothing here.
  const calls = new Map();
  const PAGE = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('');
  let nextCall = 0;
  const post = (message) => new Promise((resolve, reject) => {
    const id = `${PAGE}.${++nextCall}`;
    message.key = KEY;
    message.id = id;
    calls.set(id, { resolve, reject });
    const failed = (error) => settle(id, false, error && typeof error.message === 'string' ? error.message : String(error));
    try {
      channel.postMessage(JSON.stringify(message)).then((text) => { if (typeof text === 'string') settle(id, true, text); }, failed);
    } catch (error) {
      failed(error);
    }
  });
  const settle = (id, ok, text) => {
    const call = calls.get(id);
    if (!call) return;
    calls.delete(id);
    if (!ok) return call.reject(text);
    let value;
    try {
      value = text === undefined || text === null || text === '' ? null : JSON.parse(text);
    } catch (error) {
      return call.reject(error);
    }
    call.resolve(value);
  };

  const listeners = new Map();

  const toBase64 = (bytes) => {
    let binary = '';
    const step = 0x8000;
    for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + step));
    return btoa(binary);
  };

  const NULL_BODY = new Set([101, 103, 204, 205, 304]);

  // WebKit cannot read back a form that holds files ("Unable to read form data
  // blob"), so a form body is written out here as multipart bytes first.
  const encodeForm = async (form) => {
    const boundary = '----corvina' + Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('');
    const text = new TextEncoder();
    const quoted = (value) => String(value).replace(/"/g, '%22').replace(/\r/g, '%0D').replace(/\n/g, '%0A');
    const parts = [];
    for (const [name, value] of form.entries()) {
      let head = `--${boundary}\r\nContent-Disposition: form-data; name="${quoted(name)}"`;
      if (typeof value === 'string') {
        parts.push(text.encode(`${head}\r\n\r\n`), text.encode(value));
      } else {
        head += `; filename="${quoted(value.name || 'blob')}"\r\nContent-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`;
        parts.push(text.encode(head), new Uint8Array(await value.arrayBuffer()));
      }
      parts.push(text.encode('\r\n'));
    }
    parts.push(text.encode(`--${boundary}--\r\n`));
    const bytes = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) { bytes.set(part, at); at += part.length; }
    return { bytes, type: `multipart/form-data; boundary=${boundary}` };
  };

  // The body is requested from the host only when the page starts reading
  // (highWaterMark 0); WebKit then delivers it chunk by chunk.
  const bodyStream = (rid, signal, abortError) => {
    let reader = null;
    return new ReadableStream({
      async pull(controller) {
        try {
          if (!reader) {
            const response = await pageFetch(`${ORIGIN}/__corvina/fetch/${rid}`, { signal, cache: 'no-store' });
            reader = response.body.getReader();
          }
          const { value, done } = await reader.read();
          if (done) controller.close();
          else controller.enqueue(value);
        } catch (error) {
          controller.error(signal.aborted ? abortError() : error);
        }
      },
      cancel(reason) {
        if (reader) return reader.cancel(reason);
        return bridge.host('http', 'fetch_cancel_body', { rid }).catch(() => {});
      },
    }, { highWaterMark: 0 });
  };

  const bridge = {
    invoke(command, args) {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      return post({ kind: 'invoke', command: String(command), args: bytes ? null : args === undefined ? {} : args, bytes });
    },
    host(facility, operation, args) {
      return post({ kind: 'host', facility: String(facility), operation: String(operation), args: args === undefined ? {} : args });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => handler(payload, event);
      set.add(entry);
      return () => set.delete(entry);
    },
    __settle(id, ok, text) {
      settle(id, ok, text);
    },
    __emit(event, payloadText) {
      const set = listeners.get(event);
      if (!set) return;
      const payload = JSON.parse(payloadText);
      for (const handler of [...set]) {
        try { handler(payload); } catch (error) { console.error(error); }
      }
    },
    async fetch(input, init) {
      if (init && init.body instanceof FormData) {
        const { bytes, type } = await encodeForm(init.body);
        const headers = new Headers(init.headers);
        headers.set('content-type', type);
        init = Object.assign({}, init, { body: bytes, headers });
      }
      const request = new Request(input, init);
      // The engine's answers are live and the interface keeps its own cache:
      // the web view's disk cache would only write every body to disk again
      // (a large download twice over) and could answer from a stale copy.
      if (direct(request)) return pageFetch(request.cache === 'default' ? new Request(request, { cache: 'no-store' }) : request);
      const signal = request.signal;
      const abortError = () => (signal.reason !== undefined ? signal.reason : new DOMException('The operation was aborted.', 'AbortError'));
      if (signal.aborted) throw abortError();
      const headers = [];
      request.headers.forEach((value, name) => headers.push([name, value]));
      let body = null;
      if (request.method !== 'GET' && request.method !== 'HEAD') {
        const bytes = new Uint8Array(await request.arrayBuffer());
        if (bytes.length) body = toBase64(bytes);
      }
      let rid;
      try {
        ({ rid } = await bridge.host('http', 'fetch', { url: request.url, method: request.method, headers, body }));
      } catch (error) {
        throw typeof error === 'string' ? new TypeError(error) : error;
      }
      const cancel = () => { bridge.host('http', 'fetch_cancel', { rid }).catch(() => {}); };
      signal.addEventListener('abort', cancel, { once: true });
      try {
        const head = await bridge.host('http', 'fetch_send', { rid });
        if (signal.aborted) throw abortError();
        const stream = NULL_BODY.has(head.status) || request.method === 'HEAD' ? null : bodyStream(rid, signal, abortError);
        const response = new Response(stream, { status: head.status, statusText: head.statusText, headers: head.headers });
        Object.defineProperty(response, 'url', { value: head.url || request.url });
        return response;
      } catch (error) {
        cancel();
        if (signal.aborted) throw abortError();
        throw typeof error === 'string' ? new TypeError(error) : error;
      }
    },
    convertFileSrc(path) {
      return 'corvina-asset://localhost/' + encodeURIComponent(path);
    },
  };
  Object.defineProperty(window, '__CORVINA__', { value: Object.freeze(bridge), enumerable: false, configurable: false, writable: false });
})();
)JS";

}  // namespace

// The body is encoded twice on success: it is JSON text already, and is wrapped here as a string
// literal that settle in the page parses. For id "ab.3" and body {"n":1} the call ends in
// __settle("ab.3",true,"{\"n\":1}"), and the promise resolves with an object whose n is 1. An
// empty body with ok set resolves with null. A failure text is not parsed; the promise rejects
// with the string itself.
std::string settle_script(const std::string& id, bool ok, const std::string& body) {
    // Dumping a string as JSON adds the quotes and escapes quotes, backslashes and line breaks, so
    // the text cannot end the literal early. The -1 keeps the output compact and false leaves
    // non-ASCII characters as they are. The replace handler matters: the default one throws on
    // invalid UTF-8, and no script would then be made to settle the call.
    auto literal = [](const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); };
    // The leading test turns the script into a no-op in a document where the bridge was not
    // installed.
    return "window.__CORVINA__&&window.__CORVINA__.__settle(" + literal(id) + (ok ? ",true," : ",false,") +
           literal(body) + ")";
}

// Works on a fresh copy of kScript, so each call can build in a different key and set of origins.
std::string bridge_script(const std::string& invoke_key, const std::vector<std::string>& direct_origins) {
    std::string source = kScript;
    // Replaces the first occurrence only, and 5 is the length of the placeholder; both must follow
    // if it is renamed or used twice. If it were absent, find would return npos and replace would
    // throw std::out_of_range. The key lands unescaped between single quotes, so it must hold no
    // quote, backslash or line break.
    source.replace(source.find("@KEY@"), 5, invoke_key);
    source.replace(source.find("@DIRECT@"), 8, json(direct_origins).dump());
    return source;
}

}  // namespace corvina::host
