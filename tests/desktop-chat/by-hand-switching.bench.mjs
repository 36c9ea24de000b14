// By-hand check (not a test): a person's switching session in the real
// window on a loaded machine. Three local workspaces with three threads
// each; prompts typed through X (xdotool, at a person's pace) into threads
// of all three, sent by Enter and by the send button in turn, with thread
// and workspace switches between them while earlier replies still stream.
// Every action waits for what the page shows first. At the end every thread
// is read from OpenCode's store and opened in the window, and each prompt is
// judged: stored once with its whole text in the thread it was typed for,
// answered (a finished reply, or the model's request for a later reply
// carrying it) or shown as not answered ("未得到回复") / stopped
// ("已停止回复"). Beside it, the workspace the page shows is sampled against
// the one the core runs (`engine_info`). Prints figures; asserts nothing.
//
//   node tests/desktop-chat/by-hand-switching.bench.mjs [prompts=30]
//   CORVINA_BENCH_RUNTIME=direct      the direct runtime (default: orchestrator)
//   CORVINA_BENCH_LOAD=<n>            n busy loops in a session of their own (default 36)
//   CORVINA_SCREENSHOTS=<folder>      the window after each prompt and on each thread at the end
//   CORVINA_BENCH_LOGS=<folder>       the window's and OpenCode's logs
//   CORVINA_BENCH_CPUS=<list>         pin the busy loops to these cores (taskset -c), e.g. 2-7
import { spawn } from 'node:child_process';
import fs from 'node:fs';

import { keepScreenshot } from './support/app.mjs';
import { XDOTOOL, centre, keepBenchLogs, xdo } from './support/bench-io.mjs';
import { missingPrerequisite, startWorld } from './support/harness.mjs';
import { sleep } from './support/processes.mjs';
import { engineClient, lit, routeSessionId, waitConnected } from './support/road.mjs';
import { signInStep } from './support/steps.mjs';

const PROMPTS = Number(process.argv[2] ?? 30);
const RUNTIME = process.env.CORVINA_BENCH_RUNTIME === 'direct' ? 'direct' : 'orchestrator';
const LOOPS = Number(process.env.CORVINA_BENCH_LOAD ?? 36);
const FIELD = '//textarea[@aria-label="消息"]';
const SUBMIT = '//button[@aria-label="Submit"]';
const SPACES = ['alpha', 'beta', 'gamma'];
const THREADS = ['first thread', 'second thread', 'third thread'];
const loadNow = () => Number(fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
const pick = (list, n) => list[n % list.length];
const stamp = () => new Date().toISOString().slice(11, 23);

// Where each prompt goes: switches between threads and workspaces, twice a
// prompt into the thread just sent to while its reply streams.
const PLAN = ['a1', 'a2', 'b1', 'b1', 'c1', 'c2', 'a1', 'b2', 'b3', 'c3', 'a3', 'a2', 'c1', 'b1', 'a1', 'a1', 'c2', 'b2', 'c3', 'a3', 'b3', 'c1', 'a2', 'b1', 'c2', 'a1', 'b2', 'c3', 'a3', 'b3'];

const LOAD_CPUS = process.env.CORVINA_BENCH_CPUS ?? '';

// n busy loops in a session of their own, on the cores CORVINA_BENCH_CPUS names (any by default).
function busyLoad(n) {
  const loops = ['sh', '-c', `for i in $(seq ${n}); do (while :; do :; done) & done; wait`];
  // detached: a session of its own whose leader is the child itself, so the group ends by its id
  const [command, ...args] = LOAD_CPUS ? ['taskset', '-c', LOAD_CPUS, ...loops] : loops;
  const child = spawn(command, args, { detached: true, stdio: 'ignore' });
  child.unref();
  return () => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  };
}

// A person's click: the pointer moves there, rests a moment, presses.
async function clickThere(ctx, xpath) {
  const at = await centre(ctx.app, xpath);
  await xdo(ctx.world, 'mousemove', '--window', ctx.window, at.x, at.y, 'then', 'sleep', (0.2 + Math.random() * 0.3).toFixed(2), 'then', 'click', 1);
}

// The page's view and the core's engine in one go: which workspace the
// sidebar selects, the route, the composer; the engine's folder.
const SAMPLE = `
  const done = arguments[arguments.length - 1];
  const t0 = Date.now();
  const selected = [...document.querySelectorAll('[data-workspace-id][data-selected]')].map((el) => el.dataset.workspaceId);
  const field = document.querySelector('textarea[aria-label="消息"]');
  const page = { selected, path: location.pathname, placeholder: field?.placeholder ?? null, disabled: field?.disabled ?? null };
  window.__CORVINA__.invoke('engine_info', {}).then(
    (info) => done({ t0, t1: Date.now(), page, engine: { dir: info?.projectDir ?? null, running: !!info?.running } }),
    (e) => done({ t0, t1: Date.now(), page, engine: { error: String(e?.message ?? e) } }));`;

async function sample(ctx, when) {
  const s = await ctx.app.runAsync(SAMPLE).catch((err) => ({ error: err.message }));
  if (s.error) return null;
  // what the page shows: the workspace of the thread on screen (the sidebar's
  // selection moves once a switch has ended, its target spinning until then)
  const routed = /^\/session\/([^/]+)$/.exec(s.page.path)?.[1];
  const owner = routed && ctx.spaces.find((w) => w.threads?.some((t) => t.id === decodeURIComponent(routed)));
  const selected = s.page.selected.map((id) => ctx.byId.get(id)?.name ?? id);
  const shown = owner ? [owner.name] : selected;
  const engine = s.engine.dir ? (ctx.spaces.find((w) => w.folder === s.engine.dir)?.name ?? s.engine.dir) : null;
  const row = { at: s.t1, when, shown, selected, engine, running: s.engine.running, placeholder: s.page.placeholder, error: s.engine.error };
  ctx.samples.push(row);
  return row;
}

// The page notes the presses it gets from now on (what lay under them).
const CLICK_WATCH = `
  window.__byHandClicks = [];
  if (!window.__byHandWatching) {
    window.__byHandWatching = true;
    for (const type of ['mousedown', 'click'])
      document.addEventListener(type, (e) => window.__byHandClicks?.push({ type, x: e.clientX, y: e.clientY, target: (e.target.textContent ?? '').trim().slice(0, 40) }), true);
  }
  return true;`;

const threadRow = (ctx, space, thread) => `//*[@data-workspace-id=${lit(space.id)}]//button[normalize-space(.)=${lit(thread.title)}]`;
const header = (space) => `//*[@data-workspace-id=${lit(space.id)}]/div[1]/button[1]`;

// The workspace's group open in the sidebar, opened by a click if closed.
async function groupOpen(ctx, space) {
  const { app } = ctx;
  for (let tries = 0; tries < 3; tries++) {
    const button = await app.element(header(space));
    if ((await button.attribute('aria-expanded')) === 'true') return;
    await clickThere(ctx, header(space));
    await app.waitFor(async () => (await (await app.element(header(space))).attribute('aria-expanded')) === 'true', { what: `${space.name} open`, timeoutMs: 20_000 }).catch(() => null);
  }
}

// The thread shown, clicked in the sidebar as a person does; answers
// whether its composer took the focus (it is clicked into once shown).
async function goTo(ctx, space, thread) {
  const { app } = ctx;
  if ((await routeSessionId(app)) !== thread.id) {
    // A click that shows nothing within 20 s is made again, as a person
    // would; each miss is kept with what lay under the pointer.
    for (let attempt = 1; ; attempt++) {
      await groupOpen(ctx, space);
      // the person aims at the row once it keeps still (the list reorders as replies end)
      let at = await centre(app, threadRow(ctx, space, thread));
      for (let i = 0; i < 20; i++) {
        await sleep(250);
        const again = await centre(app, threadRow(ctx, space, thread));
        if (again.x === at.x && again.y === at.y) break;
        at = again;
      }
      await xdo(ctx.world, 'mousemove', '--window', ctx.window, at.x, at.y, 'then', 'sleep', (0.2 + Math.random() * 0.3).toFixed(2));
      const under = await app.run('const el = document.elementFromPoint(arguments[0], arguments[1]); return el ? el.textContent.trim().slice(0, 60) : null', [at.x, at.y]);
      await app.run(CLICK_WATCH);
      await xdo(ctx.world, 'click', 1);
      const shown = await app
        .waitFor(async () => {
          await sample(ctx, `switching to ${space.name}/${thread.title}`);
          return (await routeSessionId(app)) === thread.id;
        }, { what: `the route showing ${space.name}/${thread.title}`, timeoutMs: 20_000, stepMs: 300 })
        .catch(() => false);
      if (shown) break;
      const got = await app.run('return window.__byHandClicks');
      ctx.misses.push({ at: stamp(), to: thread.title, attempt, under, got, route: await routeSessionId(app) });
      console.log(`${stamp()}   click on ${thread.title} showed nothing in 20 s (under the pointer: ${JSON.stringify(under)}; the page got ${JSON.stringify(got)}; route ${await routeSessionId(app)})`);
      await keepScreenshot(app, `${RUNTIME}-miss-${ctx.misses.length}`);
      if (attempt >= 6) throw new Error(`${thread.title} never opened`);
    }
  }
  // The person waits to see the composer there, then clicks into it.
  await app.element(`${FIELD}[not(@disabled)]`, { timeoutMs: 180_000 });
  await clickThere(ctx, FIELD);
  return app.waitFor(() => app.run('return document.activeElement === document.querySelector(\'textarea[aria-label="消息"]\')'), { what: 'the composer focused', timeoutMs: 20_000 }).catch(() => false);
}

async function main() {
  const world = await startWorld();
  let stopLoad = () => {};
  const ctx = { world, samples: [], sent: [], misses: [] };
  try {
    const app = (ctx.app = await world.launch());
    await signInStep({ world, app });
    if (RUNTIME === 'direct') await app.run("localStorage.setItem('tarnwell.engineRuntime', 'direct'); return true");
    ctx.spaces = [];
    for (const name of SPACES) {
      const folder = world.makeProject(name);
      const answer = await app.invoke('workspace_create', { folderPath: folder, name, preset: 'minimal' });
      if (answer.err) throw new Error(`workspace_create failed: ${answer.err}`);
      ctx.spaces.push({ name, folder, id: answer.ok.workspaces.find((w) => w.path === folder).id });
    }
    ctx.byId = new Map(ctx.spaces.map((w) => [w.id, w]));
    await app.run('location.reload(); return true');
    await app.waitForBridge();
    await waitConnected(app, ctx.spaces.at(-1), { signal: AbortSignal.timeout(240_000) });
    for (const space of ctx.spaces) {
      const oc = await engineClient(app, space.folder);
      space.threads = [];
      for (const title of THREADS) space.threads.push({ title: `${space.name} ${title}`, ...(await oc.request('/session', { method: 'POST', body: { title: `${space.name} ${title}` } })) });
    }
    await app.run('location.reload(); return true');
    await app.waitForBridge();
    await waitConnected(app, ctx.spaces.at(-1), { signal: AbortSignal.timeout(240_000) });
    const { stdout } = await xdo(world, 'search', '--onlyvisible', '--name', '^Corvina$');
    ctx.window = stdout.trim().split('\n')[0];

    stopLoad = busyLoad(LOOPS);
    await app.waitFor(() => loadNow() >= 30, { what: 'the machine loaded (load 30)', timeoutMs: 300_000, stepMs: 1000 });
    console.log(`${RUNTIME} runtime, ${PROMPTS} prompts, load ${loadNow()} (${LOOPS} busy loops${LOAD_CPUS ? ` on cores ${LOAD_CPUS}` : ''})`);

    for (let n = 1; n <= PROMPTS; n++) {
      const code = PLAN[(n - 1) % PLAN.length];
      const space = ctx.spaces[code.charCodeAt(0) - 97];
      const thread = space.threads[Number(code[1]) - 1];
      const how = n % 2 ? 'enter' : 'button';
      const tag = `P${String(n).padStart(2, '0')}`;
      const text = `[scenario:plain delay=${pick([120, 200, 300], n)}] ${tag} for ${space.name} ${thread.title.split(' ')[1]} by ${how} END${tag}`;
      const loadAt = loadNow();
      const focused = await goTo(ctx, space, thread);
      const before = await app.run('return document.querySelector(\'textarea[aria-label="消息"]\')?.value ?? null');
      const delay = 60 + Math.floor(Math.random() * 91);
      const startedAt = Date.now();
      let pressed = null;
      if (how === 'enter') {
        await xdo(world, 'type', '--delay', delay, text, 'then', 'sleep', (0.2 + Math.random() * 0.4).toFixed(2), 'then', 'key', 'Return');
      } else {
        await xdo(world, 'type', '--delay', delay, text);
        await sleep(300 + Math.random() * 500);
        // what the button was as it was pressed (a disabled or Stop button sends nothing)
        pressed = await app.run(`const b = document.querySelector('form button[type="submit"], button[aria-label="Submit"], button[aria-label="Stop"]');
          return b ? { label: b.getAttribute('aria-label'), disabled: b.disabled } : null;`);
        await app.run(CLICK_WATCH);
        await clickThere(ctx, SUBMIT);
      }
      const sentAt = Date.now();
      // The person watches the prompt appear in the thread before moving on.
      const seen = await app
        .waitFor(() => app.run('return document.body.innerText.includes(arguments[0])', [`END${tag}`]), { what: `${tag} shown`, timeoutMs: 30_000, stepMs: 200 })
        .catch(() => false);
      const left = await app.run('return document.querySelector(\'textarea[aria-label="消息"]\')?.value ?? null');
      const got = how === 'button' && !seen ? await app.run('return window.__byHandClicks') : null;
      const s = await sample(ctx, `after ${tag}`);
      ctx.sent.push({ n, tag, text, space: space.name, thread, how, loadAt, focused, before, left, seen: !!seen, startedAt, sentAt, delay, pressed, got });
      console.log(
        `${stamp()} ${tag} load ${loadAt.toFixed(1)} → ${space.name}/${thread.title.split(' ')[1]} by ${how} (keys ${delay} ms apart)` +
          `${focused ? '' : ', composer NOT focused'}${before ? `, composer held ${JSON.stringify(before)} before` : ''}` +
          `${seen ? '' : `, prompt NOT shown within 30 s (button as pressed ${JSON.stringify(pressed)}, the page got ${JSON.stringify(got)})`}${left ? `, composer left ${JSON.stringify(left)}` : ''}` +
          ` | page shows ${s?.shown.join(',')} (sidebar selects ${s?.selected.join(',')}), engine ${s?.engine}`,
      );
      await keepScreenshot(app, `${RUNTIME}-${tag}-${space.name}-${thread.title.split(' ')[1]}`);
      // Now and then the person reads the reply starting before moving on.
      if (n % 3 === 0) await app.waitFor(() => app.run("return !!document.querySelector('[data-role=\"assistant\"][data-message-id]')"), { timeoutMs: 15_000 }).catch(() => null);
    }
    const loads = ctx.sent.map((s) => s.loadAt);
    stopLoad();

    // Every thread settles in OpenCode (whatever engine now serves it).
    const settleEnd = Date.now() + 240_000;
    for (const space of ctx.spaces) {
      const oc = await engineClient(app, space.folder);
      for (;;) {
        const busy = Object.entries((await oc.request('/session/status').catch(() => ({}))) ?? {}).filter(([, v]) => v?.type !== 'idle');
        if (!busy.length || Date.now() > settleEnd) break;
        await sleep(1000);
      }
    }

    // Each thread opened in the window: its notices, and whether it still says it sends or runs.
    const shownIn = new Map();
    for (const space of ctx.spaces) {
      for (const thread of space.threads) {
        await goTo(ctx, space, thread);
        const read = () =>
          app.run(`
            const notices = [...document.querySelectorAll('[data-notice-id]')].map((el) => ({ id: el.dataset.noticeId, kind: el.dataset.testid, text: el.textContent.trim() }));
            return { notices, sending: document.body.innerText.includes('发送中'), stop: !!document.querySelector('button[aria-label="Stop"]'),
                     composer: document.querySelector('textarea[aria-label="消息"]')?.value ?? null };`);
        // what a person sees once the thread's prompts show, after a few seconds there
        const tags = ctx.sent.filter((p) => p.thread.id === thread.id).map((p) => `END${p.tag}`);
        await app.waitFor(() => app.run('return arguments[0].every((t) => document.body.innerText.includes(t))', [tags]), { timeoutMs: 60_000 }).catch(() => null);
        await sleep(3000);
        let view = await read();
        await app.waitFor(async () => {
          view = await read();
          return !view.sending && !view.stop;
        }, { timeoutMs: 20_000 }).catch(() => null);
        shownIn.set(thread.id, view);
        await keepScreenshot(app, `${RUNTIME}-end-${space.name}-${thread.title.split(' ')[1]}`);
      }
    }

    // The judge: OpenCode's store and the fake model's requests.
    const stored = new Map();
    for (const space of ctx.spaces) {
      const oc = await engineClient(app, space.folder);
      for (const thread of space.threads) stored.set(thread.id, { space, thread, messages: await oc.messages(thread.id) });
    }
    const textOf = (m) => m.parts.filter((p) => p.type === 'text' && !p.synthetic).map((p) => p.text).join('');
    const chatRequests = world.fakeModel.requests.filter((r) => r.kind === 'chat');
    // The user texts a request asks about: those after its last assistant message.
    const asked = (r) => {
      const list = r.body.messages;
      let i = list.length - 1;
      while (i >= 0 && list[i].role !== 'assistant') i--;
      return list.slice(i + 1).filter((m) => m.role === 'user').map((m) => (typeof m.content === 'string' ? m.content : (m.content ?? []).map((c) => c.text ?? '').join('')));
    };
    const figures = { n: ctx.sent.length, storedOnce: 0, rightThread: 0, answered: 0, answeredWithNext: 0, notAnsweredMarked: 0, stoppedMarked: 0, unaccounted: 0, lostKeys: 0 };
    const faults = [];
    for (const p of ctx.sent) {
      const matches = [];
      const partial = [];
      for (const { thread, messages } of stored.values()) {
        for (const m of messages) {
          if (m.info.role !== 'user') continue;
          const t = textOf(m);
          if (t === p.text) matches.push({ thread, m });
          else if (t.includes(p.tag) || t.includes(`END${p.tag}`)) partial.push({ thread, t });
        }
      }
      if (partial.length) {
        figures.lostKeys += 1;
        faults.push(`${p.tag}: stored with other text ${JSON.stringify(partial.map((x) => `${x.thread.title}: ${x.t}`))}`);
      }
      if (matches.length === 1) figures.storedOnce += 1;
      else faults.push(`${p.tag}: stored ${matches.length} times whole (${matches.map((x) => x.thread.title).join(', ')})`);
      const here = matches.filter((x) => x.thread.id === p.thread.id);
      if (here.length && here.length === matches.length) figures.rightThread += 1;
      else if (matches.length) faults.push(`${p.tag}: typed for ${p.thread.title}, stored in ${matches.map((x) => x.thread.title).join(', ')}`);
      if (!here.length) continue;
      const user = here[0].m;
      const { messages } = stored.get(p.thread.id);
      const reply = messages.find((m) => m.info.role === 'assistant' && m.info.parentID === user.info.id);
      const finished = reply && reply.info.time?.completed && !reply.info.error && textOf(reply).trim();
      const view = shownIn.get(p.thread.id);
      const notice = (id) => view.notices.find((x) => x.id === id);
      if (finished) {
        figures.answered += 1;
      } else if (chatRequests.some((r) => asked(r).some((t) => t.includes(`END${p.tag}`))) && messages.some((m) => m.info.role === 'assistant' && m.info.time?.created > user.info.time.created && m.info.time?.completed && textOf(m).trim())) {
        figures.answeredWithNext += 1;
      } else if (notice(`not-answered:${user.info.id}`) || (reply && notice(`not-answered:${reply.info.id}`))) {
        figures.notAnsweredMarked += 1;
      } else if (reply && notice(`reply-stopped:${reply.info.id}`)) {
        figures.stoppedMarked += 1;
      } else {
        figures.unaccounted += 1;
        faults.push(`${p.tag}: neither answered nor marked (reply ${reply ? JSON.stringify({ completed: reply.info.time?.completed ?? null, error: reply.info.error?.name ?? null, text: textOf(reply).slice(0, 40) }) : 'none'}; notices there ${JSON.stringify(view.notices.map((x) => x.id))})`);
      }
    }
    for (const [id, view] of shownIn) {
      if (view.sending || view.stop) faults.push(`${stored.get(id).thread.title}: still shows ${view.sending ? '"发送中"' : ''}${view.stop ? ' Stop' : ''} with OpenCode idle`);
      if (view.composer) faults.push(`${stored.get(id).thread.title}: composer holds ${JSON.stringify(view.composer)} at the end`);
    }
    // The page's workspace against the core's engine: mismatches seen once the page showed a ready composer.
    const mismatched = ctx.samples.filter((s) => s.shown.length !== 1 || (s.engine && s.shown[0] !== s.engine));
    const settled = mismatched.filter((s) => s.when.startsWith('after'));
    let longest = 0;
    let runStart = null;
    for (const s of ctx.samples) {
      const bad = s.shown.length !== 1 || (s.engine && s.shown[0] !== s.engine);
      if (bad && runStart === null) runStart = s.at;
      if (!bad && runStart !== null) {
        longest = Math.max(longest, s.at - runStart);
        runStart = null;
      }
    }
    for (const s of settled) faults.push(`after a send (${s.when}) the page showed ${s.shown.join(',')} while the core ran ${s.engine}`);

    console.log(`\n${RUNTIME} runtime: ${figures.n} prompts at load ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)}`);
    console.log(`  stored once with the full text ${figures.storedOnce}, in the right thread ${figures.rightThread}, lost keys ${figures.lostKeys}`);
    console.log(`  answered ${figures.answered} (+ ${figures.answeredWithNext} with the next reply), shown not answered ${figures.notAnsweredMarked}, shown stopped ${figures.stoppedMarked}, neither ${figures.unaccounted}`);
    console.log(`  sent by Enter ${ctx.sent.filter((s) => s.how === 'enter').length}, by the button ${ctx.sent.filter((s) => s.how === 'button').length}; composer not focused after the click ${ctx.sent.filter((s) => !s.focused).length}; prompt not shown within 30 s ${ctx.sent.filter((s) => !s.seen).length}`);
    console.log(`  page vs core: ${ctx.samples.length} samples, ${mismatched.length} differing (during switches), ${settled.length} after a send, longest run ${(longest / 1000).toFixed(1)} s`);
    console.log(`  fake model chat requests ${chatRequests.length}; sidebar clicks made again ${ctx.misses.length}`);
    console.log(faults.length ? `  faults:\n    ${faults.join('\n    ')}` : '  faults: none');
    fs.writeFileSync(`/tmp/by-hand-${RUNTIME}-${Date.now()}.json`, JSON.stringify({ figures, faults, sent: ctx.sent.map((s) => ({ ...s, thread: s.thread.title })), misses: ctx.misses, samples: ctx.samples, shown: [...shownIn] }, null, 1));
  } finally {
    stopLoad();
    keepBenchLogs(world);
    await world.stop();
  }
}

const skip = missingPrerequisite() ?? (fs.existsSync(XDOTOOL) ? null : 'xdotool is not installed');
if (skip) console.log(`by-hand switching skipped: ${skip}`);
else await main();
