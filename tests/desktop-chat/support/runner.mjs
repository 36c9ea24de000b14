// Runs the steps of one road: in order, sharing one context; once a step
// fails the later ones are skipped (they depend on it), and the failure
// leaves a screenshot, the page's text and the application's output behind.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function roadRunner(ctx) {
  let failed = null;
  return (name, fn, timeout = 180_000) => [
    name,
    { timeout },
    async (t) => {
      if (failed) return t.skip(`skipped after "${failed}" failed`);
      try {
        await fn(ctx, t);
      } catch (err) {
        failed = name;
        await keepEvidence(ctx, name);
        throw err;
      }
    },
  ];
}

async function keepEvidence(ctx, name) {
  const dir = path.join(os.tmpdir(), 'corvina-desktop-chat-failures');
  fs.mkdirSync(dir, { recursive: true });
  const base = path.join(dir, `${Date.now()}-${name.replace(/[^\w]+/g, '-').slice(0, 60)}`);
  try {
    fs.writeFileSync(`${base}.png`, await ctx.app.session.screenshotPng());
  } catch {
    // the window may be gone
  }
  try {
    fs.writeFileSync(`${base}.log`, ctx.app.consoleText().replace(/(password|token)[^\s,]*/gi, '$1=<redacted>'));
    fs.writeFileSync(`${base}.page.txt`, await ctx.app.describePage());
  } catch {
    // nothing more to keep
  }
  console.error(`evidence of the failed step: ${base}.*`);
}
