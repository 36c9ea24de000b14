// Steps shared by the automations test and the run-history benchmark.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { waitConnected } from './road.mjs';

// The Tarnwell server of the selected workspace, called as the test's own client.
export async function server(app) {
  const info = (await app.invoke('tarnwell_server_info', {})).ok;
  assert.ok(info?.baseUrl && info?.clientToken, 'the Tarnwell server runs');
  const list = await (await fetch(`${info.baseUrl}/workspaces`, { headers: { Authorization: `Bearer ${info.clientToken}` } })).json();
  const call = async (method, rest, body) => {
    const answer = await fetch(`${info.baseUrl}/workspace/${encodeURIComponent(list.items[0].id)}${rest}`, {
      method,
      headers: { Authorization: `Bearer ${info.clientToken}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await answer.json();
    if (!answer.ok) throw new Error(`${method} ${rest}: ${answer.status} ${JSON.stringify(json)}`);
    return json;
  };
  return { call, id: list.items[0].id, info };
}

export function findFile(root, suffix) {
  for (const entry of fs.readdirSync(root, { withFileTypes: true })) {
    const full = path.join(root, entry.name);
    if (entry.isDirectory()) {
      const found = findFile(full, suffix);
      if (found) return found;
    } else if (entry.name.endsWith(suffix)) return full;
  }
  return null;
}

export async function shot(ctx, name) {
  const dir = process.env.CORVINA_SCREENSHOT_DIR;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, `${name}.png`), await ctx.app.session.screenshotPng());
}

export const toastCount = (app, text) =>
  app.run('return [...document.querySelectorAll("[data-sonner-toast]")].filter((t) => t.innerText.includes(arguments[0])).length', [text]);

export async function automationWorkspaceStep(ctx) {
  const { world, app } = ctx;
  await app.run("localStorage.setItem('tarnwell.engineRuntime', 'direct'); return true");
  const folder = world.makeProject('automations');
  const answer = await app.invoke('workspace_create', { folderPath: folder, name: 'automations', preset: 'automation' });
  if (answer.err) throw new Error(`workspace_create failed: ${answer.err}`);
  const config = JSON.parse(fs.readFileSync(path.join(folder, 'opencode.json'), 'utf8'));
  assert.ok(
    (config.plugin ?? []).some((entry) => /^file:\/\/.*\/tidewatch$/.test(entry)),
    `the preset names the bundled scheduler by its file URL: ${JSON.stringify(config.plugin)}`,
  );
  await app.run('location.reload(); return true');
  await app.waitForBridge();
  ctx.workspace = { folder, id: answer.ok.selectedId };
  await waitConnected(app, ctx.workspace);
}

