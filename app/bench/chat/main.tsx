// The chat bench page: the real timeline over a 1,000-message session, driven
// from the bench runner through window.__chatBench.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createRoot } from 'react-dom/client';
import { messagesPageQueryKey, workspaceCommandsQueryKey } from '@/clients/queries/keys';
import type { WorkspaceConnection } from '@/clients/workspace-connection';
import { appActions } from '@/core/store/app-actions';
import { TooltipProvider } from '@/ui/tooltip';
import '@/styles.css';
import { BENCH_PAGE_SIZE, BenchSessionView } from './bench-session-view';
import { BENCH_SESSION, longSession } from './fixture';
import { afterFramePaint, nextPaint, settled, startFrameMeter, steadyFrames } from './frame-meter';
import { armKeyProbe, type KeyTiming } from './key-probe';
import { firstListCommits, listCommits, recordRowRenders, rowRenders } from './render-counts';
import { createBenchStream } from './stream-driver';

const moduleStart = performance.now();

// Page errors, for the runner (either engine) to report.
const benchErrors: string[] = [];
window.addEventListener('error', (event) => benchErrors.push(String(event.message)));
window.addEventListener('unhandledrejection', (event) => benchErrors.push(String(event.reason)));

const params = new URLSearchParams(location.search);
const messageCount = Number(params.get('messages') ?? 1000);
const mode = params.get('mode') ?? 'stream';
const connection = {
  workspace: { id: 'bench', workspaceType: 'local', path: '/work/project' },
  baseUrl: 'http://127.0.0.1:9',
  directory: '/work/project',
  auth: null,
} as WorkspaceConnection;

// Seeded caches and no refetching: the page never reaches a server.
const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false, refetchOnMount: false, refetchOnWindowFocus: false, refetchOnReconnect: false } } });
queryClient.setQueryData(messagesPageQueryKey(connection, BENCH_SESSION, BENCH_PAGE_SIZE), longSession(messageCount));
queryClient.setQueryData(workspaceCommandsQueryKey(connection), []);
const stream = createBenchStream(queryClient, connection, messageCount);
const dataInCache = performance.now();

const root = document.getElementById('root')!;
const loadStarted = performance.now();
// Phases of the first render (page clock): the page's script starts, the session's data is in the cache.
const phases: Record<string, number> = { scriptStart: moduleStart };
// The first frame painted with rows of the session in it.
phases.dataInCache = dataInCache;
const firstRender = new Promise<number>((resolve) => {
  // Rows in the page when a frame begins are painted by that frame.
  const check = (frameAt: number) => {
    if (!root.querySelector('[data-message-id]')) return void requestAnimationFrame(check);
    phases.rowsFrame = frameAt;
    void afterFramePaint().then((at) => resolve(at - loadStarted));
  };
  requestAnimationFrame(check);
});
createRoot(root).render(
  <QueryClientProvider client={queryClient}>
    <TooltipProvider delayDuration={0}>
      <div className="h-screen overflow-hidden">
        <BenchSessionView connection={connection} />
      </div>
    </TooltipProvider>
  </QueryClientProvider>,
);

// Ready once the DOM is quiet and frames run at the display rate again (code
// highlighting and other deferred work of the first render has finished).
// Rows first draw their text plain while the markdown renderer loads, then
// render again with it, in time slices between smooth frames: the DOM is only
// complete once no text block shows the plain stand-in.
const markdownDrawn = () => !root.querySelector('[data-testid="message-text-block"] > .whitespace-pre-wrap');
async function untilMarkdownDrawn(maxMs = 60_000) {
  for (const end = performance.now() + maxMs; !markdownDrawn() && performance.now() < end; ) await new Promise((resolve) => setTimeout(resolve, 100));
}
const ready = settled(root, 500, 30_000)
  .then(() => untilMarkdownDrawn())
  .then(() => settled(root, 500, 30_000))
  .then(() => steadyFrames())
  .then(async () => ({ loadMs: performance.now() - loadStarted, firstRenderMs: await firstRender, sinceNavigationMs: (await firstRender) + loadStarted, phases: { ...phases, firstPaint: (await firstRender) + loadStarted, commits: firstListCommits }, domNodes: root.getElementsByTagName('*').length, rowsMounted: rowsMounted() }));

const rowsMounted = () => root.querySelectorAll('[data-message-id]').length;

/** Elements under each mounted row, by message id, with the tags that make them up. */
function rowElements() {
  const out: Record<string, { elements: number; tags: Record<string, number> }> = {};
  for (const row of root.querySelectorAll<HTMLElement>('[data-message-id]')) {
    const tags: Record<string, number> = {};
    const all = row.getElementsByTagName('*');
    for (const el of all) tags[el.tagName.toLowerCase()] = (tags[el.tagName.toLowerCase()] ?? 0) + 1;
    out[row.dataset.messageId!] = { elements: all.length + 1, tags };
  }
  return out;
}

/** The new turn announced and settled; the runner reads its counters after this. */
async function prepareStream() {
  await ready;
  appActions.setActiveRunSessionId(BENCH_SESSION);
  stream.begin();
  await settled(root, 300, 5_000);
  await steadyFrames(5_000);
}

async function runStream({ seconds = 10, hz = 60 } = {}) {
  recordRowRenders(true);
  listCommits.length = 0;
  const meter = startFrameMeter();
  const run = await stream.deltas(Math.round(seconds * hz), hz);
  await nextPaint();
  const { frames, longFrames } = meter.stop();
  recordRowRenders(false);
  return { ...run, frames, longFrames, rows: rowRenders(), listCommits: [...listCommits], streamingRowId: `m:${stream.turn.replyId}`, domNodes: root.getElementsByTagName('*').length, rowsMounted: rowsMounted() };
}

let pendingKey: Promise<KeyTiming> | null = null;
const armKey = () => void (pendingKey = armKeyProbe(root));
const keyResult = () => pendingKey;
const settle = (quietMs = 300) => settled(root, quietMs, 10_000);

Object.assign(window, { __benchErrors: benchErrors, __chatBench: { ready, prepareStream, runStream, armKey, keyResult, settle, rowElements, mode } });
