// A virtual display for one test: Xvfb picks a free display number and
// writes it to a descriptor it is given.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// Answers the display name (":N"); `env` should name HOME below the test's
// folder, so the sweep at the end stops it.
export async function startXvfb(env) {
  const [readFd, writeFd] = await pipe();
  const child = spawn(
    '/usr/bin/Xvfb',
    // A key is pressed and released by xdotool, which a loaded machine can
    // hold off between the two for longer than the server's repeat delay:
    // keys never repeat here, as a person's press is never held that long.
    ['-displayfd', '3', '-screen', '0', '1400x1000x24', '-nolisten', 'tcp', '-noreset', '-ardelay', '60000'],
    { env, stdio: ['ignore', 'ignore', 'ignore', writeFd], detached: true },
  );
  writeFd.destroy();
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start within 15 s')), 15_000);
    readFd.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}`));
    });
  });
  readFd.destroy();
  return `:${number}`;
}

// A pipe as two sockets (Node has no anonymous pipe API): a Unix socket pair.
async function pipe() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvina-pipe-'));
  const file = path.join(dir, 's');
  const server = net.createServer();
  await new Promise((resolve) => server.listen(file, resolve));
  const accepted = new Promise((resolve) => server.once('connection', resolve));
  const client = net.connect(file);
  await new Promise((resolve) => client.once('connect', resolve));
  const reader = await accepted;
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
  return [reader, client];
}
