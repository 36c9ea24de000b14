// What the token-latency benchmark runs on both sides: the raw /event reader
// beside the application, the paint probe injected into the window, and the
// fake model's numbered words.

/** A reply's words: `a0001 a0002 …` (one letter per reply), one per chunk; no prefix of a word reads as a word. */
export const benchWords = (letter, count) => Array.from({ length: count }, (_, i) => `${letter}${String(i + 1).padStart(4, '0')} `);
const wordOf = (text) => /\b([a-z])(\d{4})\b/.exec(text);

const now = () => performance.timeOrigin + performance.now();

/** Follows GET /event; every text delta is stamped on arrival. */
export async function rawEventReader({ baseUrl, username, password, directory }) {
  const abort = new AbortController();
  const auth = username ? { authorization: `Basic ${Buffer.from(`${username}:${password ?? ''}`).toString('base64')}` } : {};
  const query = directory ? `?directory=${encodeURIComponent(directory)}` : '';
  const res = await fetch(`${baseUrl.replace(/\/$/, '')}/event${query}`, { headers: { accept: 'text/event-stream', ...auth }, signal: abort.signal });
  if (!res.ok) throw new Error(`GET /event answered ${res.status}`);
  const deltas = [];
  const pump = (async () => {
    const decoder = new TextDecoder();
    let buffer = '';
    try {
      for await (const bytes of res.body) {
        const at = now();
        buffer += decoder.decode(bytes, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const data = block.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(5).trimStart()).join('\n');
          if (!data) continue;
          const event = JSON.parse(data);
          const p = event.properties ?? {};
          const word = event.type === 'message.part.delta' && p.field === 'text' ? wordOf(p.delta ?? '') : null;
          if (word) deltas.push({ at, letter: word[1], index: Number(word[2]) });
        }
      }
    } catch {
      // aborted by close()
    }
  })();
  return { deltas, close: async () => (abort.abort(), await pump) };
}

// Injected into the window (arguments[0] is the reply's letter): after every
// DOM change, the frame that paints it reads the newest assistant row's
// highest word of that letter, stamped after that paint. A change made inside
// an animation-frame callback (the streaming text reveals there) is painted by
// that same frame: requestAnimationFrame is wrapped to tell, and such a change
// is stamped by a message posted at once, which runs after the frame's paint.
// A change made in any other task is painted by the next frame.
export const PROBE_SCRIPT = `
  if (window.__tokenProbe) window.__tokenProbe.stop();
  if (!window.__tokenProbeFrames) {
    const raf = window.requestAnimationFrame.bind(window);
    const state = { open: false };
    window.requestAnimationFrame = (callback) => raf((time) => {
      if (!state.open) {
        state.open = true;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => (state.open = false);
        channel.port2.postMessage(null);
      }
      callback(time);
    });
    window.__tokenProbeFrames = { state, raf };
  }
  const { state, raf } = window.__tokenProbeFrames;
  const word = new RegExp(arguments[0] + '([0-9]{4})', 'g');
  const records = [];
  let pending = false;
  const highest = () => {
    const rows = document.querySelectorAll('[data-message-id][data-role="assistant"]');
    const text = rows.length ? rows[rows.length - 1].textContent.slice(-400) : '';
    let max = 0;
    for (const m of text.matchAll(word)) max = Math.max(max, Number(m[1]));
    return max;
  };
  const afterPaint = () => {
    const max = highest();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => records.push([performance.timeOrigin + performance.now(), max]);
    channel.port2.postMessage(null);
  };
  const observer = new MutationObserver(() => {
    if (state.open) return afterPaint();
    if (pending) return;
    pending = true;
    raf(() => {
      pending = false;
      afterPaint();
    });
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  // Frame intervals while the probe runs: [end of the frame (page clock), interval].
  const frames = [];
  let last = -1;
  let running = true;
  const tick = (time) => {
    if (!running) return;
    if (last >= 0) frames.push([performance.timeOrigin + time, time - last]);
    last = time;
    raf(tick);
  };
  raf(tick);
  window.__tokenProbe = { records, frames, stop: () => ((running = false), observer.disconnect()) };
  return true;`;

/** The page clock minus ours, from the round trip with the smallest time: { offset, error }. */
export async function clockOffset(runInPage, rounds = 12) {
  let best = null;
  for (let i = 0; i < rounds; i++) {
    const sent = now();
    const page = await runInPage('return performance.timeOrigin + performance.now()');
    const back = now();
    if (!best || back - sent < best.rtt) best = { rtt: back - sent, offset: page - (sent + back) / 2 };
  }
  return { offset: best.offset, error: best.rtt / 2 };
}

/** The frame intervals that ended while the reply was being painted (from its first paint to its last). */
export function framesWhilePainting(frames, records) {
  if (records.length < 2) return [];
  const [from, to] = [records[0][0], records.at(-1)[0]];
  return frames.filter(([at]) => at > from && at <= to).map(([, interval]) => interval);
}

/** For each delta, the first paint (page clock, corrected) whose row shows its word or a later one. */
export function matchPaints(deltas, records, offset) {
  const latencies = [];
  let missing = 0;
  for (const delta of deltas) {
    const paint = records.find(([, max]) => max >= delta.index);
    if (paint) latencies.push(paint[0] - offset - delta.at);
    else missing += 1;
  }
  return { latencies, missing };
}
