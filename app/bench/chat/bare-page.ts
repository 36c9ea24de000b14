// The platform's floor beside the timeline: the same stylesheet and about as
// many elements as the timeline page, written as plain DOM without React. A
// text block at the bottom grows by one delta at a time and the scroller is
// kept at the bottom with one write per frame. With `mode=idle` the page only
// runs the frame meter over an empty body. It answers the runner through the
// same window.__chatBench calls as the timeline page. Apart, to tell the
// costs apart: `follow=none` lets the text grow below the view unfollowed,
// `grow=none` scrolls the view by a line per delta without growing the text.
import '@/styles.css';
import { nextPaint, startFrameMeter, steadyFrames } from './frame-meter';
import { streamDelta } from './fixture';

const params = new URLSearchParams(location.search);
const idle = params.get('mode') === 'idle';
const targetElements = Number(params.get('elements') ?? 384);
const followBottom = params.get('follow') !== 'none';
const growText = params.get('grow') !== 'none';
const root = document.getElementById('root')!;
const loadStarted = performance.now();

const el = (tag: string, className: string, text?: string) => {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
};

const PARAGRAPH =
  'The queue folds each delta into the cached list and only the streaming row renders again. Earlier rows keep their identity, so memo skips them.';

// A row like a reply of the timeline: a bubble with a few paragraphs, a list and a code line.
function row(n: number): HTMLElement {
  const outer = el('div', 'flex w-full flex-col gap-5');
  const bubble = el('div', 'rounded-lg px-1 text-sm leading-6');
  bubble.append(el('p', 'my-2', `${n}. ${PARAGRAPH}`), el('p', 'my-2', PARAGRAPH));
  const list = el('ul', 'my-2 list-disc pl-6');
  list.append(el('li', '', 'one item'), el('li', '', 'another item'));
  const code = el('pre', 'my-2 overflow-x-auto rounded-md bg-muted p-3');
  code.append(el('code', 'font-mono text-xs', `export function handler${n}() { return ${n}; }`));
  bubble.append(list, code);
  outer.append(bubble);
  return outer;
}

let scroller: HTMLElement | null = null;
let tail: Text | null = null;

function build() {
  const frame = el('div', 'h-screen overflow-hidden');
  if (idle) return void root.append(frame);
  const list = el('section', 'relative flex h-full min-h-0 flex-1 flex-col');
  list.dataset.testid = 'chat-message-list';
  scroller = el('div', 'h-full overflow-y-auto [scrollbar-gutter:stable] [overflow-anchor:none]');
  const column = el('div', 'mx-auto flex w-full max-w-3xl flex-col gap-5 px-4 py-6');
  const growing = el('div', 'rounded-lg px-1 text-sm leading-6 whitespace-pre-wrap');
  growing.dataset.messageId = 'bare-tail';
  tail = document.createTextNode('');
  growing.append(tail);
  scroller.append(column);
  list.append(scroller);
  frame.append(list);
  root.append(frame);
  // Rows until the page holds about as many elements as the timeline page.
  for (let n = 0; root.getElementsByTagName('*').length + 8 <= targetElements; n++) column.append(row(n));
  column.append(growing);
  // Without growth, a long text below the view to scroll through.
  if (!growText) for (let i = 0; i < 2000; i++) tail.appendData(streamDelta(i));
  scroller.scrollTop = growText ? scroller.scrollHeight : 0;
}

build();
const firstRender = nextPaint().then((at) => at - loadStarted);
const ready = firstRender.then(async (firstRenderMs) => {
  await steadyFrames();
  return { firstRenderMs, sinceNavigationMs: firstRenderMs + loadStarted, loadMs: performance.now() - loadStarted, domNodes: root.getElementsByTagName('*').length, rowsMounted: 0 };
});

// The view follows the growing block: at most one scroll write per frame.
let followQueued = false;
function follow() {
  if (followQueued || !scroller) return;
  followQueued = true;
  requestAnimationFrame(() => {
    followQueued = false;
    scroller!.scrollTop = scroller!.scrollHeight;
  });
}

function deltas(count: number, hz: number): Promise<number> {
  const start = performance.now();
  return new Promise((resolve) => {
    let sent = 0;
    const step = () => {
      if (growText) tail?.appendData(streamDelta(sent));
      if (!growText && scroller) scroller.scrollTop += 2;
      else if (followBottom) follow();
      sent += 1;
      if (sent >= count) return void setTimeout(() => resolve(sent), 100);
      setTimeout(step, Math.max(0, start + (sent * 1000) / hz - performance.now()));
    };
    step();
  });
}

async function runStream({ seconds = 10, hz = 60 } = {}) {
  const meter = startFrameMeter();
  const count = Math.round(seconds * hz);
  const sent = idle ? await new Promise<number>((resolve) => setTimeout(() => resolve(0), seconds * 1000)) : await deltas(count, hz);
  await nextPaint();
  const { frames, longFrames } = meter.stop();
  return { deltas: sent, foldMs: [], queueWaitMs: [], frames, longFrames, rows: [], listCommits: [], streamingRowId: 'bare-tail', domNodes: root.getElementsByTagName('*').length, rowsMounted: 0 };
}

const prepareStream = () => ready.then(() => steadyFrames(5_000));
Object.assign(window, { __benchErrors: [], __chatBench: { ready, prepareStream, runStream, mode: idle ? 'idle' : 'stream' } });
