#!/usr/bin/env node
// Skills settings in the real window: a workspace with 500 skills and an
// admin market of 1,000 skills. Prints the first paint of the section and of
// the market tab (from the press to the frame after the full grid is on
// screen) and the latency of each filter keystroke (from the input event to
// the frame after the filtered grid committed). The MCP section (a handful
// of entries) is measured the same way in the same run as the baseline.
//
//   CORVINA_ACCOUNT_PORT=<port> node bench/settings-skills.desktop.mjs
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { missingPrerequisite, startWorld } from '../tests/desktop-chat/support/harness.mjs';
import { openSection } from '../tests/desktop-chat/support/extension-steps.mjs';
import { signInStep, workspaceStep } from '../tests/desktop-chat/support/steps.mjs';

const SKILLS = 500;
const MARKET = 1000;
const NEEDLE = 'skill-04';

const skip = missingPrerequisite();
if (skip) {
  console.log(`skipped: ${skip}`);
  process.exit(0);
}

const pad = (n) => String(n).padStart(4, '0');
const market = {
  skills: Array.from({ length: MARKET }, (_, i) => ({
    id: `mkt_${pad(i)}`,
    slug: `market-skill-${pad(i)}`,
    name: `Market skill ${pad(i)}`,
    summary: `Market entry ${i} for the settings benchmark.`,
    category: i % 3 === 0 ? '写作, 工具, 数据' : '工具',
    latestVersion: `1.${i % 10}.0`,
    createdAt: new Date(Date.UTC(2025, 0, 1) + i * 60_000).toISOString(),
    files: [{ path: 'SKILL.md', content: `---\nname: market-skill-${pad(i)}\ndescription: Market entry ${i}.\n---\n` }],
  })),
};

function writeSkills(folder) {
  for (let i = 0; i < SKILLS; i += 1) {
    const dir = path.join(folder, '.opencode/skills', `bench-skill-${pad(i)}`);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'SKILL.md'), `---\nname: bench-skill-${pad(i)}\ndescription: Benchmark entry ${i} of the skills list.\n---\n\n# Bench ${i}\n`);
  }
}

// The page's content security policy allows no code made from text
// (`new Function`, `eval`), so the trigger is written into the script that
// WebDriver runs. In the page: runs `trigger`, then waits for the grid to
// show `count` cards filtered by `filter`, and answers the time to the next
// frame after it committed.
const measure = (trigger) => `
  const [selector, filter, count, done] = arguments;
  const t0 = performance.now();
  const ready = () => {
    const grid = document.querySelector(selector);
    return grid && grid.dataset.filter === filter && (count < 0 || Number(grid.dataset.count) === count) && grid.children.length === Number(grid.dataset.count);
  };
  const check = () => (ready() ? requestAnimationFrame(() => done({ ms: performance.now() - t0, shown: Number(document.querySelector(selector).dataset.count) })) : requestAnimationFrame(check));
  {
${trigger}
  }
  requestAnimationFrame(check);`;

const clickText = (tag, text) => `[...document.querySelectorAll('${tag}')].find((el) => el.textContent.trim().startsWith(${JSON.stringify(text)})).click();`;
const typeInto = (placeholder, value) => `
  const input = document.querySelector('input[placeholder=${JSON.stringify(placeholder)}]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(value)});
  input.dispatchEvent(new Event('input', { bubbles: true }));`;

async function keystrokes(app, selector, placeholder, needle) {
  const times = [];
  for (let i = 1; i <= needle.length; i += 1) {
    const text = needle.slice(0, i);
    times.push((await app.runAsync(measure(typeInto(placeholder, text)), [selector, text, -1])).ms);
  }
  const cleared = await app.runAsync(measure(typeInto(placeholder, '')), [selector, '', -1]);
  return { times, cleared: cleared.ms };
}

const fmt = (ms) => `${ms.toFixed(1)} ms`;
// The machine's 1-minute load average when a figure was taken.
const load = () => `load ${os.loadavg()[0].toFixed(2)}`;
const stats = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return `median ${fmt(sorted[Math.floor(sorted.length / 2)])}, max ${fmt(sorted.at(-1))} over ${list.length} keys`;
};

const world = await startWorld({ market });
try {
  const app = await world.launch();
  const ctx = { world, app };
  await signInStep(ctx);
  await workspaceStep(ctx, { runtime: 'direct' });
  writeSkills(ctx.workspace.folder);

  // Baseline: the MCP section with its few entries.
  await openSection(app, '扩展');
  await app.waitForText('当前工作区还没有匹配的 MCP。', { timeoutMs: 60_000 });
  await app.run(`[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim().startsWith('市场')).click(); return true`);
  const mcpMarket = await app.runAsync(measure(''), ['[data-testid=mcp-market-grid]', '', -1]);
  const mcpKeys = await keystrokes(app, '[data-testid=mcp-market-grid]', '检索 MCP 名称、描述、分类或标识', 'do');
  const mcpLoad = load();

  // Skills: the section's first paint from the press on its link.
  const first = await app.runAsync(measure(clickText('a', '技能')), ['[data-testid=installed-skills-grid]', '', SKILLS]);
  const firstLoad = load();
  const installedKeys = await keystrokes(app, '[data-testid=installed-skills-grid]', '检索 Skill 名称、描述、分类或标识', NEEDLE);
  const installedLoad = load();
  const marketFirst = await app.runAsync(measure(clickText('[role=tab]', '市场')), ['[data-testid=skill-market-grid]', '', MARKET]);
  const marketFirstLoad = load();
  const marketKeys = await keystrokes(app, '[data-testid=skill-market-grid]', '检索 Skill 名称、描述、分类或标识', 'market-skill-07');
  const marketKeysLoad = load();

  const shot = path.join(process.env.CORVINA_SCREENSHOTS ?? os.tmpdir(), 'skills-market-1000.png');
  fs.writeFileSync(shot, await app.session.screenshotPng());
  console.log(`skills settings in the window (${SKILLS} skills, market of ${MARKET})`);
  console.log(`  baseline MCP market (${mcpMarket.shown} presets): shown after ${fmt(mcpMarket.ms)}; keys ${stats(mcpKeys.times)} (${mcpLoad})`);
  console.log(`  skills section first paint (${first.shown} cards): ${fmt(first.ms)} (${firstLoad})`);
  console.log(`  workspace filter "${NEEDLE}": ${stats(installedKeys.times)}; clearing back to ${SKILLS}: ${fmt(installedKeys.cleared)} (${installedLoad})`);
  console.log(`  market tab first paint (${marketFirst.shown} cards): ${fmt(marketFirst.ms)} (${marketFirstLoad})`);
  console.log(`  market filter "market-skill-07": ${stats(marketKeys.times)}; clearing back to ${MARKET}: ${fmt(marketKeys.cleared)} (${marketKeysLoad})`);
  console.log(`  screenshot: ${shot}`);
} finally {
  await world.stop();
}
