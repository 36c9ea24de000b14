// A small W3C WebDriver client over plain fetch, for WebKitWebDriver on
// loopback. Every command answers its "value" or throws a WebDriverError with
// the protocol's error code.

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(code, message) {
    super(`${code}: ${message}`);
    this.code = code;
  }
}

export const Keys = {
  Enter: '\uE007',
  Escape: '\uE00C',
  Backspace: '\uE003',
  Control: '\uE009',
  Shift: '\uE008',
  ArrowDown: '\uE015',
};

export class WebDriver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
  }

  async call(method, path, body, { timeoutMs = 90_000 } = {}) {
    let res;
    try {
      res = await fetch(this.base + path, {
        method,
        headers: body === undefined ? {} : { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(timeoutMs),
      });
    } catch (err) {
      throw new WebDriverError('transport', `${err.message} on ${method} ${path}`);
    }
    const text = await res.text();
    let answer;
    try {
      answer = JSON.parse(text);
    } catch {
      throw new WebDriverError('malformed', text.slice(0, 500));
    }
    const value = answer?.value;
    if (res.status >= 400 || (value && typeof value === 'object' && typeof value.error === 'string')) {
      throw new WebDriverError(value?.error ?? 'unknown', value?.message ?? text.slice(0, 500));
    }
    return value;
  }

  async ready() {
    try {
      return (await this.call('GET', '/status', undefined, { timeoutMs: 2000 }))?.ready === true;
    } catch {
      return false;
    }
  }

  async newSession(capabilities) {
    // The driver answers once the application has started and its page is up,
    // which a busy machine can take minutes to do; this only bounds a failure.
    const value = await this.call('POST', '/session', { capabilities }, { timeoutMs: 300_000 });
    return new Session(this, value.sessionId);
  }
}

const REPAINT_WHILE_SHOOTING = `
  if (window.__shotRepaint) return;
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;background:transparent;pointer-events:none;z-index:2147483647';
  document.documentElement.appendChild(box);
  let n = 0;
  const frame = () => {
    box.style.transform = 'translateX(' + (n++ % 2) + 'px)';
    window.__shotRepaint.id = requestAnimationFrame(frame);
  };
  window.__shotRepaint = { box, id: requestAnimationFrame(frame) };`;
const REPAINT_DONE = `
  const r = window.__shotRepaint;
  if (!r) return;
  cancelAnimationFrame(r.id);
  r.box.remove();
  delete window.__shotRepaint;`;

const UNDER_A_TOAST = `
  const el = arguments[0];
  el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  const box = el.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return !!hit && !el.contains(hit) && !!hit.closest('[data-sonner-toast], [data-sonner-toaster]');`;

// One WebDriver session: the page of the application under test.
export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body, options) {
    return this.driver.call(method, `/session/${this.id}${path}`, body, options);
  }

  execute(script, args = []) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  // The script's last argument is the callback that ends it.
  executeAsync(script, args = []) {
    return this.call('POST', '/execute/async', { script, args });
  }

  async find(using, value) {
    const found = await this.call('POST', '/element', { using, value });
    return new Element(this, found[ELEMENT]);
  }

  async findAll(using, value) {
    const found = await this.call('POST', '/elements', { using, value });
    return found.map((f) => new Element(this, f[ELEMENT]));
  }

  // W3C key actions: `keys` is a list of { down|up: key } steps.
  async keyActions(keys) {
    const actions = keys.map((k) => ('down' in k ? { type: 'keyDown', value: k.down } : { type: 'keyUp', value: k.up }));
    await this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.call('DELETE', '/actions');
  }

  // A W3C wheel action over a point of the viewport, as a mouse wheel turns.
  async wheel(x, y, deltaY) {
    const scroll = { type: 'scroll', x, y, deltaX: 0, deltaY, duration: 100, origin: 'viewport' };
    await this.call('POST', '/actions', { actions: [{ type: 'wheel', id: 'wheel', actions: [scroll] }] });
    await this.call('DELETE', '/actions');
  }

  async delete() {
    await this.call('DELETE', '', undefined, { timeoutMs: 20_000 });
  }

  title() {
    return this.call('GET', '/title');
  }

  // WebKitGTK painting without compositing answers a screenshot after its
  // next paint, which a still page never makes: a transparent pixel in the
  // corner moves every frame while the screenshot is taken.
  async screenshotPng() {
    await this.execute(REPAINT_WHILE_SHOOTING).catch(() => undefined);
    try {
      return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(REPAINT_DONE).catch(() => undefined);
    }
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  call(method, path, body) {
    return this.session.call(method, `/element/${this.id}${path}`, body);
  }

  // As a person clicks: once no toast passing over the top of the window
  // lies on the element's middle (the driver refuses a click that would land
  // on something else). Anything else in the way is the driver's to report.
  async click() {
    for (const end = Date.now() + 20_000; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
      const covered = await this.session.execute(UNDER_A_TOAST, [this.ref]).catch(() => false);
      if (!covered) break;
    }
    return this.call('POST', '/click', {});
  }

  sendKeys(text) {
    return this.call('POST', '/value', { text });
  }

  clear() {
    return this.call('POST', '/clear', {});
  }

  text() {
    return this.call('GET', '/text');
  }

  attribute(name) {
    return this.call('GET', `/attribute/${encodeURIComponent(name)}`);
  }

  property(name) {
    return this.call('GET', `/property/${encodeURIComponent(name)}`);
  }

  enabled() {
    return this.call('GET', '/enabled');
  }

  displayed() {
    return this.call('GET', '/displayed');
  }

  // As a script argument.
  get ref() {
    return { [ELEMENT]: this.id };
  }
}
