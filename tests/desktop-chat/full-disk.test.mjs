// A start with the application's data folder on a full disk: the window keeps
// the user signed in and says that the disk is full, the workspace it lists
// still starts its engine (choosing it writes no list), an add the full disk
// refuses leaves the chosen folder as it was, and the stored sign-in is still
// there once room is made. The data folder becomes a small ext4 file system
// (a loop mount holding a copy of its files), filled to the last byte; root
// only. The mount is undone after the last step, whatever happened.
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';
import { waitConnected } from './support/road.mjs';
import { desktopSuite } from './support/suite.mjs';

const DISK_FULL = '磁盘已满';
const LOGIN = "//button[normalize-space(.)='Login' or @aria-label='Login']";
const SIGNED_IN = "return !!localStorage.getItem('tarnwell.desktopAuth.token')";

function dataFolder(world) {
  return path.join(world.root, 'data', 'com.quorvex.corvina');
}

function filler(world) {
  return path.join(dataFolder(world), 'filler');
}

// Relative path → bytes (or "/" for a folder) of everything below `dir`.
function treeOf(dir) {
  const out = {};
  for (const entry of fs.readdirSync(dir, { recursive: true, withFileTypes: true })) {
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    out[path.relative(dir, full)] = entry.isDirectory() ? '/' : fs.readFileSync(full, 'utf8');
  }
  return out;
}

// Mounts a small file system over `dir` holding its files and fills it until
// not one more byte can be written.
function mountFull(dir) {
  const image = `${dir}.img`;
  execFileSync('truncate', ['-s', '32M', image]);
  execFileSync('mkfs.ext4', ['-q', '-F', '-m', '0', image]);
  const kept = `${dir}.kept`;
  fs.renameSync(dir, kept);
  fs.mkdirSync(dir);
  execFileSync('mount', ['-o', 'loop', image, dir]);
  execFileSync('cp', ['-a', `${kept}/.`, dir]);
  const fd = fs.openSync(path.join(dir, 'filler'), 'w');
  try {
    for (const size of [1 << 20, 4096, 1]) {
      const chunk = Buffer.alloc(size, 1);
      try {
        for (;;) fs.writeSync(fd, chunk);
      } catch (err) {
        if (err.code !== 'ENOSPC') throw err;
      }
    }
  } finally {
    fs.closeSync(fd);
  }
}

function unmount(dir) {
  try {
    execFileSync('umount', [dir], { stdio: 'ignore' });
  } catch {
    // never mounted, or already undone
  }
}

const notRoot = process.getuid?.() !== 0 ? 'mounting a small file system needs root' : null;

desktopSuite(
  'a start with the data folder on a full disk',
  {
    skip: notRoot,
    workspace: { runtime: 'tarnwell-orchestrator' },
    afterAll: async ({ world }) => {
      for (const app of world.apps.splice(0)) await app.close().catch(() => {});
      unmount(dataFolder(world));
    },
  },
  (step) => {
    it(
      ...step('keeps the user signed in and says that the disk is full', async (ctx) => {
        const { world } = ctx;
        await ctx.app.close();
        mountFull(dataFolder(world));
        ctx.app = await world.launch();
        const { app } = ctx;
        await app.waitForText(`${DISK_FULL}：数据文件夹 ${dataFolder(world)}`, { timeoutMs: 60_000 });
        assert.equal(await app.run(SIGNED_IN), true, 'the stored sign-in is read');
        assert.equal(await app.exists(LOGIN), false, 'the login screen shows');
      }, 180_000),
    );
    it(
      ...step('starts the listed workspace without writing the list', async (ctx, t) => {
        const { app, world, workspace } = ctx;
        const list = path.join(dataFolder(world), 'tarnwell-workspaces.json');
        const before = fs.readFileSync(list, 'utf8');
        await waitConnected(app, workspace, { signal: t.signal });
        const info = (await app.invoke('engine_info', {})).ok;
        assert.equal(info.running, true, `the engine did not start: ${info.lastStderr}`);
        assert.equal(info.projectDir, workspace.folder);
        assert.equal(fs.readFileSync(list, 'utf8'), before, 'the list was written');
      }, 240_000),
    );
    it(
      ...step('refuses an add for the full disk and leaves the chosen folder as it was', async (ctx) => {
        const { app, world } = ctx;
        const folder = world.makeProject('refused');
        fs.writeFileSync(path.join(folder, 'opencode.json'), '// mine\n{ "model": "fake/fake-model" }\n');
        const before = treeOf(folder);
        const answer = await app.invoke('workspace_create', { folderPath: folder, name: 'refused', preset: 'starter' });
        assert.match(answer.err ?? '', /No space left on device/, `the add was not refused for the disk: ${JSON.stringify(answer)}`);
        assert.deepEqual(treeOf(folder), before);
        const listed = (await app.invoke('workspace_bootstrap', {})).ok;
        assert.equal(listed.workspaces.some((w) => w.path === folder), false, 'the refused folder is listed');
      }, 120_000),
    );
    it(
      ...step('finds the sign-in kept once room is made, and says nothing of the disk', async (ctx) => {
        const { world } = ctx;
        await ctx.app.close();
        fs.rmSync(filler(world));
        ctx.app = await world.launch();
        const { app } = ctx;
        await app.waitForText('工作区', { timeoutMs: 60_000 });
        assert.equal(await app.run(SIGNED_IN), true, 'the stored sign-in survived the start on a full disk');
        assert.equal(await app.exists(LOGIN), false, 'the login screen shows');
        const list = (await app.invoke('workspace_bootstrap', {})).ok;
        assert.equal(list.diskFull, undefined);
      }, 180_000),
    );
  },
);
