// Local stand-in of the hosted admin console's open API, read by the desktop
// interface with the user's sign-in token: the skill market (list, files,
// install records), MCP presets for workspace sync and scheduler templates.
// Tokens are the account service's own sessions, checked on every call; an
// unknown or missing token answers 401. CORS lets a page on a loopback origin
// (the web preview) call it with its own fetch.
//
//   node server.mjs ... --admin-port 8789     (beside the account service)
//                       [--market FILE]      (JSON {skills?, mcpPresets?} in place of the built-in market)
import { createServer } from 'node:http';

import { bearer, corsHeaders, fail } from './http.mjs';

const SKILL_TEXT = (name, summary) => `---\nname: ${name}\ndescription: ${summary}\n---\n\n# ${name}\n\n${summary}\n`;

export const MARKET_SKILLS = [
  {
    id: 'skl_release_notes',
    slug: 'release-notes',
    name: 'Release notes',
    summary: 'Drafts release notes from the commits since the last tag.',
    files: [
      { path: 'SKILL.md', content: SKILL_TEXT('release-notes', 'Drafts release notes from the commits since the last tag.') },
      { path: 'templates/notes.md', content: '## Changes\n\n- \n' },
    ],
  },
  {
    id: 'skl_table_check',
    slug: 'table-check',
    name: 'Table check',
    summary: 'Checks CSV tables for missing and duplicate rows.',
    files: [{ path: 'SKILL.md', content: SKILL_TEXT('table-check', 'Checks CSV tables for missing and duplicate rows.') }],
  },
];

// Presets as the market serves them: the server name is the preset's id
// (else its name in kebab case); {{key}} placeholders are filled from the
// template fields in the desktop editor.
export const MCP_PRESETS = [
  {
    id: 'docs',
    slug: 'docs',
    name: 'Docs',
    description: 'Project documentation search',
    category: '文档',
    mcpType: 'remote',
    url: 'http://127.0.0.1:9/mcp',
    oauthMode: 'disabled',
    tags: ['search'],
  },
  {
    id: 'issue-tracker',
    slug: 'issue-tracker',
    name: 'Issue tracker',
    description: 'Reads and files issues with a personal token.',
    category: '协作',
    mcpType: 'remote',
    url: 'https://{{host}}/mcp',
    headersTemplate: { Authorization: 'Bearer {{token}}' },
    oauthMode: 'disabled',
    timeoutMs: 15000,
    templateFields: [
      { key: 'host', label: '服务地址', required: true, placeholder: 'issues.example.com' },
      { key: 'token', label: '访问令牌', required: true, input: 'secret', description: '只保存在工作区配置中。' },
    ],
    tags: ['issues'],
  },
  {
    id: 'files',
    slug: 'files',
    name: 'Files',
    description: 'Local file tools for one folder.',
    category: '本地',
    mcpType: 'local',
    command: ['npx', '-y', 'files-mcp'],
    args: ['{{folder}}'],
    templateFields: [{ key: 'folder', label: '目录', required: true, input: 'path' }],
    tags: ['files'],
  },
];

export const SCHEDULER_TEMPLATES = [
  {
    id: 'tpl_daily_summary',
    name: '每日变更摘要',
    description: '每个工作日早上汇总昨天工作区里的改动。',
    category: '日报',
    createdAt: 1767225600000,
    scheduleMode: 'daily',
    scheduleTime: '09:00',
    scheduleDays: ['mo', 'tu', 'we', 'th', 'fr'],
    prompt: 'Summarise yesterday’s changes in this workspace.',
  },
  {
    id: 'tpl_inbox_sweep',
    name: '收件箱巡检',
    description: '每隔几小时检查共享收件箱里的新文件。',
    category: '巡检',
    createdAt: 1767312000000,
    scheduleMode: 'interval',
    intervalHours: 4,
    prompt: '检查共享收件箱里的新文件，并列出需要处理的事项',
  },
  {
    id: 'tpl_weekend_review',
    name: '周末回顾',
    description: '',
    category: '周报',
    createdAt: 1767398400000,
    scheduleMode: 'daily',
    scheduleTime: '18:30',
    scheduleDays: 'sa,su',
    prompt: 'Review the week and list what is left open.',
  },
];

const publicSkill = ({ files: _files, ...skill }) => skill;

export function createAdminConsole({ state, allowOrigins = [], skills = MARKET_SKILLS, mcpPresets = MCP_PRESETS } = {}) {
  const installs = new Map(); // skill id -> count

  function signedIn(req) {
    const session = state.sessionFor(bearer(req));
    if (!session) throw fail(401, 'unauthorized', 'Sign-in is missing or no longer valid.');
    return session;
  }

  function skillOf(id) {
    const skill = skills.find((item) => item.id === id);
    if (!skill) throw fail(404, 'skill_not_found', 'Skill not found.');
    return skill;
  }

  function route(method, path) {
    if (method === 'GET' && path === '/health') return () => ({ ok: true });
    if (method === 'GET' && path === '/api/open/skills') {
      return ({ req }) => {
        signedIn(req);
        return { items: skills.map((skill) => ({ ...publicSkill(skill), installs: installs.get(skill.id) ?? 0 })) };
      };
    }
    if (method === 'GET' && path === '/api/open/workspace-sync/mcp') {
      return ({ req }) => {
        signedIn(req);
        return { items: mcpPresets };
      };
    }
    if (method === 'GET' && path === '/api/open/scheduler') {
      return ({ req }) => {
        signedIn(req);
        return { items: SCHEDULER_TEMPLATES };
      };
    }
    const files = /^\/api\/open\/skills\/([^/]+)\/files$/.exec(path);
    if (method === 'GET' && files) {
      return ({ req }) => {
        signedIn(req);
        const skill = skillOf(decodeURIComponent(files[1]));
        return { slug: skill.slug, files: skill.files };
      };
    }
    const install = /^\/api\/open\/skills\/([^/]+)\/install$/.exec(path);
    if (method === 'POST' && install) {
      return ({ req }) => {
        signedIn(req);
        const skill = skillOf(decodeURIComponent(install[1]));
        installs.set(skill.id, (installs.get(skill.id) ?? 0) + 1);
        return { ok: true, installs: installs.get(skill.id) };
      };
    }
    return undefined;
  }

  async function handle(req, res) {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const cors = corsHeaders(req, allowOrigins, { 'Access-Control-Max-Age': '600' });
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors).end();
      return;
    }
    try {
      for await (const chunk of req) if (chunk.length > 64 * 1024) throw fail(413, 'body_too_large', 'Request body is too large.');
      const handler = route(req.method, url.pathname);
      if (!handler) throw fail(404, 'not_found', 'Not found.');
      const answer = await handler({ req, url });
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json', 'Cache-Control': 'no-store' }).end(JSON.stringify(answer));
    } catch (error) {
      const status = error.status ?? 500;
      if (status === 500) console.error('[admin-console]', error);
      res
        .writeHead(status, { ...cors, 'Content-Type': 'application/json' })
        .end(JSON.stringify({ code: error.code ?? 'internal_error', message: status === 500 ? 'Internal error.' : error.message }));
    }
  }

  const server = createServer((req, res) => {
    handle(req, res).catch(() => res.destroy());
  });
  server.installs = installs;
  return server;
}
