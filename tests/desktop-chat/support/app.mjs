// One running corvina under WebDriver: scripts in its page, the bridge, the
// console lines it wrote to stdout, and waiting for the interface by the
// texts and labels it shows.
import fs from 'node:fs';
import { commOf, processesUnder, signal, sleep } from './processes.mjs';
import { WebDriverError } from './webdriver.mjs';

export class App {
  constructor({ world, driverProcess, driver, log }) {
    this.world = world;
    this.driverProcess = driverProcess;
    this.driver = driver;
    this.log = log;
    this.session = null;
  }

  // Everything the application (and the driver) wrote to stdout and stderr.
  consoleText() {
    try {
      return fs.readFileSync(this.log, 'utf8');
    } catch {
      return '';
    }
  }

  run(script, args = []) {
    return this.session.execute(script, args);
  }

  runAsync(script, args = []) {
    return this.session.executeAsync(script, args);
  }

  // A command through the bridge: { ok: value } or { err: text }.
  invoke(command, args = {}) {
    return this.runAsync(
      `const done = arguments[arguments.length - 1];
       window.__CORVINA__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: value === undefined ? null : value }),
         (e) => done({ err: typeof e === 'string' ? e : String(e && e.message !== undefined ? e.message : e) }));`,
      [command, args],
    );
  }

  async waitForBridge() {
    await this.waitFor(
      () => this.run("return typeof window.__CORVINA__ === 'object' && document.readyState === 'complete'"),
      { what: 'the page offering the bridge', timeoutMs: 30_000 },
    );
  }

  // Polls `probe` until it answers something truthy, which it returns. With
  // `signal` (a step's own time limit) and no `timeoutMs`, waits until the
  // signal ends the step.
  async waitFor(probe, { timeoutMs = null, signal = null, stepMs = 100, what = 'the condition' } = {}) {
    timeoutMs ??= signal ? Infinity : 30_000;
    const end = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await probe();
        if (last) return last;
      } catch (err) {
        // A probe of OpenCode can meet a connection it dropped (it closes
        // requests that stay silent too long while it loads a folder): that
        // probe answered "not yet". Any other failure ends the wait.
        const dropped = err instanceof TypeError && err.message === 'fetch failed';
        if (!dropped && (!(err instanceof WebDriverError) || err.code === 'transport')) throw err;
        last = err;
      }
      if (Date.now() > end || signal?.aborted) {
        const detail = last instanceof Error ? ` (last: ${last.message})` : '';
        const within = Date.now() > end ? `within ${timeoutMs} ms` : 'before the step ran out of time';
        throw new Error(`${what} did not happen ${within}${detail}\n${await this.describePage()}`);
      }
      await sleep(stepMs);
    }
  }

  // The page's location and visible text, for failure messages.
  async describePage() {
    try {
      const { href, text } = await this.run('return { href: location.href + " (path " + location.pathname + location.hash + ")", text: document.body.innerText.slice(0, 3000) }');
      return `page ${href}:\n${text}`;
    } catch (err) {
      return `page unreadable: ${err.message}`;
    }
  }

  // The first element matching the XPath, once it exists and is shown.
  async element(xpath, options = {}) {
    return this.waitFor(
      async () => {
        const found = await this.session.findAll('xpath', xpath);
        for (const el of found) if (await el.displayed()) return el;
        return null;
      },
      { what: `an element ${xpath}`, ...options },
    );
  }

  async exists(xpath) {
    return (await this.session.findAll('xpath', xpath)).length > 0;
  }

  // A button by its accessible name (aria-label) or its text.
  button(name, options) {
    return this.element(`//button[@aria-label=${lit(name)} or normalize-space(.)=${lit(name)}]`, options);
  }

  async click(name, options) {
    const el = await this.button(name, options);
    await el.click();
    return el;
  }

  async waitForText(text, options = {}) {
    return this.waitFor(() => this.run('return document.body.innerText.includes(arguments[0])', [text]), {
      what: `the text ${JSON.stringify(text)}`,
      ...options,
    });
  }

  // Turns the mouse wheel over the conversation until the element of `xpath`
  // has come into view from above and stays where it is (the view may still
  // be settling from its scroll to the bottom), as a reader scrolls back.
  async wheelUpTo(xpath, { timeoutMs = 30_000 } = {}) {
    const top = () =>
      this.run(
        `const el = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
         return el ? el.getBoundingClientRect().top : null;`,
        [xpath],
      );
    let last = null;
    return this.waitFor(
      async () => {
        const now = await top();
        const settled = now !== null && now >= 0 && now === last;
        last = now;
        if (settled) return true;
        if (now === null || now < 0) await this.session.wheel(700, 300, -2000);
        return false;
      },
      { what: `${xpath} scrolled into view`, timeoutMs, stepMs: 250 },
    );
  }

  key(...keys) {
    return this.session.keyActions([...keys.map((k) => ({ down: k })), ...keys.reverse().map((k) => ({ up: k }))]);
  }

  // Count of a console line written by the page.
  consoleCount(line) {
    return this.consoleText().split('\n').filter((l) => l.includes(line)).length;
  }

  // Ends the session, the driver and the application, and waits until the
  // application is gone (a new launch would otherwise hand over to it).
  async close() {
    // The window and its web processes, which close after it: the network
    // process writes the page's storage (the stored sign-in) as it ends, and
    // the driver's end below would take it down mid-way.
    const named = processesUnder(this.world.root).map((pid) => [pid, commOf(pid)]).filter(([, comm]) => /^(corvina|WebKitNetworkPr|WebKitWebProces)$/.test(comm ?? ''));
    const window = named.filter(([, comm]) => comm === 'corvina').map(([pid]) => pid);
    const stillRunning = () => named.filter(([pid, comm]) => commOf(pid) === comm);
    if (this.session) {
      await this.session.delete().catch(() => {});
      this.session = null;
      for (const end = Date.now() + 10_000; stillRunning().length && Date.now() < end; ) await sleep(50);
    }
    const child = this.driverProcess;
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      signal(-child.pid, 'SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      signal(-child.pid, 'SIGKILL');
    }
    const alive = () => window.filter((pid) => commOf(pid) === 'corvina');
    // Quitting first lets each OpenCode store what it accepted, which has a
    // bound of its own (the orchestrator's shutdown grace) on a busy machine.
    for (const end = Date.now() + 60_000; alive().length && Date.now() < end; ) await sleep(100);
    for (const pid of alive()) signal(pid, 'SIGKILL');
    for (const end = Date.now() + 5000; alive().length && Date.now() < end; ) await sleep(100);
  }
}

// An XPath string literal for any text.
export function lit(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

// Keeps a screenshot of the window as <name>.png in CORVINA_SCREENSHOTS, when set.
export async function keepScreenshot(app, name) {
  const dir = process.env.CORVINA_SCREENSHOTS;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(`${dir}/${name}.png`, await app.session.screenshotPng());
}
