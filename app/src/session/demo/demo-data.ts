// The fixed sample the demo page renders: one of each kind of row the
// timeline draws, a pending permission and a pending question.
import type { AgentInfo } from '@/clients/prompts/session-actions';
import type { TimelineMessage } from '@/messages/timeline/message-plans';
import type { PendingRequest } from '@/workspace/events/record-folds';

export const DEMO_SESSION_ID = 'session-demo';
const CWD = '/Users/yelm/ws/corvina';
const TARGET = '/Users/yelm/test/old-build';
// An 8 × 8 PNG.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAeklEQVR4nA3JIQEEIRAAwA92IQhBiG2AQaMxNNgGmNE0oMkzdn5fKKGGCD3MkEH4fU1pahNNb2aTjfZiKEMdYujDHHIwXixlqUssfZlLLtaLVFJNkXqaKZN8sZWtbrH1bW652S+OctQjjn7MIw/nxVWuesXVr3nl5foDyYp9oeGPA0YAAAAASUVORK5CYII=';

export const demoAgents: AgentInfo[] = [
  {
    name: 'planner',
    mode: 'primary',
    model: { providerID: 'openai', modelID: 'gpt-5.4' },
    permission: [{ permission: 'bash', pattern: '*', action: 'ask' }],
  },
];

let created = 1_760_000_000_000;
function message(id: string, role: 'user' | 'assistant', parts: Record<string, unknown>[], done = true): TimelineMessage {
  created += 60_000;
  const time = done ? { created, completed: created + 4_000 } : { created };
  const info = { id, sessionID: DEMO_SESSION_ID, role, time, path: { cwd: CWD, root: CWD }, agent: 'planner', ...(role === 'assistant' ? { providerID: 'openai', modelID: 'gpt-5.4' } : {}) };
  return { info, parts: parts.map((part, index) => ({ id: `${id}-part-${index + 1}`, sessionID: DEMO_SESSION_ID, messageID: id, ...part })) } as TimelineMessage;
}

const bash = (command: string, status: 'completed' | 'running', output = '') => ({
  type: 'tool',
  tool: 'bash',
  callID: `call-${command.replace(/\W+/g, '-')}`,
  state:
    status === 'completed'
      ? { status, input: { command, description: command }, output, title: command, metadata: { output, exit: 0 }, time: { start: created, end: created + 900 } }
      : { status, input: { command, description: command }, title: command, time: { start: created } },
});

export const demoMessages: TimelineMessage[] = [
  message('msg-demo-1', 'user', [{ type: 'text', text: `帮我清理 ${TARGET}，然后跑一遍测试。` }]),
  message('msg-demo-2', 'assistant', [{ type: 'text', text: '好的，我先看看这个文件夹里有什么，再决定要删除哪些内容。' }]),
  message('msg-demo-3', 'assistant', [{ type: 'text', text: '先用一段小脚本确认运行环境：\n\n```ts\nconsole.log("hello corvina");\n```' }]),
  message('msg-demo-4', 'assistant', [bash(`ls ${TARGET}`, 'completed', 'app.js\napp.js.map\nindex.html\n')]),
  message('msg-demo-5', 'user', [
    { type: 'text', text: '@planner 请先列出计划' },
    { type: 'agent', name: 'planner', source: { value: '@planner', start: 0, end: 8 } },
  ]),
  message('msg-demo-6', 'user', [{ type: 'file', mime: 'image/png', filename: 'screenshot.png', url: PNG }]),
  message('msg-demo-7', 'assistant', [
    { type: 'subtask', agent: 'reviewer', description: '检查清理脚本', prompt: '检查清理脚本是否只删除构建产物。' },
    { type: 'patch', hash: '4f2a9c1', files: [`${CWD}/scripts/clean.sh`, `${CWD}/package.json`] },
    { type: 'snapshot', snapshot: '4f2a9c1' },
  ]),
  message('msg-demo-8', 'assistant', [{ type: 'text', text: '清理完成，正在运行测试…' }, bash('pnpm test', 'running')], false),
];

export const demoPermission: PendingRequest = {
  id: 'per-demo',
  sessionID: DEMO_SESSION_ID,
  receivedAt: created,
  permission: 'bash',
  patterns: [`rm -rf ${TARGET}`],
  always: ['rm *'],
  metadata: { command: `rm -rf ${TARGET}` },
};

export const demoQuestion: PendingRequest = {
  id: 'que-demo',
  sessionID: DEMO_SESSION_ID,
  receivedAt: created,
  questions: [{ header: '确认删除', question: '请确认是否删除此文件夹？', options: [{ label: '确认删除' }, { label: '取消' }] }],
};

export const demoEmptyState = { title: 'Demo', subtitle: 'Demo', hint: 'Demo' };
