// The stand-in file chooser portal (build/tests/desktop/corvina_fake_portal)
// on a private session bus in the world's folder: a launch with env() uses it
// for its native open and save dialogs, which answer as scripted here.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { pathToFileURL } from 'node:url';
import { REPO_ROOT } from '../../fake-model/opencode-harness.mjs';

export function portalBinary() {
  return path.resolve(REPO_ROOT, process.env.BUILD_DIR ?? 'build', 'tests/desktop/corvina_fake_portal');
}

export async function startPortal(world) {
  const dir = path.join(world.root, 'portal');
  fs.mkdirSync(dir, { recursive: true });
  const child = spawn(portalBinary(), [dir], { env: world.env(), stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  const next = () =>
    new Promise((resolve, reject) => {
      waiting.push(resolve);
      child.once('exit', (code) => reject(new Error(`the portal ended (${code})`)));
    });
  const { address } = await next();
  return {
    // For the launch: the bus and GTK's use of the portal.
    env: { DBUS_SESSION_BUS_ADDRESS: address, GTK_USE_PORTAL: '1' },
    // The next chooser answers these paths; null cancels it.
    answer(paths) {
      child.stdin.write(`${JSON.stringify(paths === null ? null : paths.map((p) => pathToFileURL(p).href))}\n`);
    },
    async calls() {
      const answer = next();
      child.stdin.write('"calls"\n');
      return answer;
    },
    // The file addresses the file manager was asked to show.
    async shown() {
      const answer = next();
      child.stdin.write('"shown"\n');
      return answer;
    },
    stop() {
      child.stdin.end();
    },
  };
}

// A desktop suite's options whose launch answers its open and save dialogs
// through the stand-in portal (ctx.portal).
export const withPortal = {
  skip: fs.existsSync(portalBinary()) ? null : `no ${portalBinary()} (build the corvina_fake_portal target)`,
  beforeLaunch: async (ctx) => {
    ctx.portal = await startPortal(ctx.world);
    return { env: ctx.portal.env };
  },
  afterAll: (ctx) => ctx.portal?.stop(),
};
