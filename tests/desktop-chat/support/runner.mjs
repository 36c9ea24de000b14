// Runs the steps of one road: in order, sharing one context; once a step
// fails the later ones are skipped (they depend on it), and the failure
// leaves a screenshot, the page's text, the application's output, and what
// the core says of its engine with the processes of the world behind.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { commOf, processesUnder } from './processes.mjs';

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
  try {
    const info = await Promise.race([ctx.app.invoke('engine_info', {}), new Promise((settle) => setTimeout(() => settle('engine_info gave no answer within 5 s'), 5000))]);
    const state = (pid) => {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        const wchan = fs.readFileSync(`/proc/${pid}/wchan`, 'utf8');
        return `${stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3)} ${wchan}`;
      } catch {
        return 'gone';
      }
    };
    // The core's threads too: a start that hangs shows where it waits.
    const threads = (pid) => {
      try {
        return fs.readdirSync(`/proc/${pid}/task`).map((tid) => `\n    ${tid} ${fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim()} ${state(`${pid}/task/${tid}`)}`).join('');
      } catch {
        return '';
      }
    };
    const processes = ctx.world?.root
      ? processesUnder(ctx.world.root).map((pid) => {
          const comm = commOf(pid);
          return `${pid} ${comm} ${state(pid)}${comm === 'corvina' ? threads(pid) : ''}`;
        })
      : [];
    const text = `engine_info: ${JSON.stringify(info, null, 2)}\n\nprocesses of the world:\n${processes.join('\n')}\n`;
    fs.writeFileSync(`${base}.engine.txt`, text.replace(/"(opencodePassword|opencodeUsername)": "[^"]*"/g, '"$1": "<redacted>"'));
  } catch {
    // the window may be gone
  }
  console.error(`evidence of the failed step: ${base}.*`);
}
