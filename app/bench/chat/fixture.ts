// A long session for the chat benchmarks: 500 turns (1,000 messages) of user
// prompts and assistant replies with reasoning, steps of tool calls and
// markdown text, plus the words a streaming reply is built from. Deterministic.
import type { StreamMessage, StreamPart } from '@/workspace/events/message-folds';

export const BENCH_SESSION = 'ses_bench';
const topics = ['parser', 'renderer', 'stream queue', 'config loader', 'search index', 'theme tokens', 'session list', 'tool card', 'markdown table', 'diff viewer'];
const verbs = ['refactor', 'profile', 'document', 'test', 'speed up', 'simplify', 'review', 'fix'];
const tools = ['bash', 'read', 'edit', 'grep', 'glob', 'write'];

const pad = (n: number) => String(n).padStart(6, '0');
const messageId = (n: number) => `msg_${pad(n)}`;

function toolPart(mid: string, index: number, name: string, n: number): StreamPart {
  const path = `src/${topics[n % topics.length].replace(/ /g, '-')}/module-${n % 37}.ts`;
  const input = name === 'bash' ? { command: `npm test -- ${path}`, description: 'Run the tests' } : name === 'grep' ? { pattern: 'export function', path: 'src' } : { filePath: `/work/project/${path}` };
  return {
    id: `prt_${mid.slice(4)}_${pad(index)}`,
    messageID: mid,
    sessionID: BENCH_SESSION,
    type: 'tool',
    callID: `call_${n}_${index}`,
    tool: name,
    state: {
      status: 'completed',
      input,
      output: name === 'bash' ? `> vitest run ${path}\n\n ✓ ${path} (12 tests) 41ms\n\n Test Files  1 passed (1)\n      Tests  12 passed (12)` : `export function handler${n}() {\n  return ${n};\n}\n`,
      title: name === 'bash' ? input.command : path,
      metadata: {},
      time: { start: n * 1000, end: n * 1000 + 40 },
    },
  };
}

function markdown(n: number): string {
  const topic = topics[n % topics.length];
  const verb = verbs[n % verbs.length];
  const lines = [`## ${verb[0].toUpperCase()}${verb.slice(1)} the ${topic}`, '', `I looked at the **${topic}** and found ${n % 7} places to ${verb}. The change keeps \`handler${n}\` stable.`, ''];
  lines.push(`- first, read the ${topic} module`, `- then ${verb} its hot path`, `- finally run the suite (turn ${n})`, '');
  if (n % 4 === 0) lines.push('```ts', `export function handler${n}(input: string) {`, `  return input.trim().length + ${n};`, '}', '```', '');
  if (n % 9 === 0) lines.push('| file | lines |', '| --- | --- |', `| ${topic}.ts | ${n * 3} |`, `| ${topic}.test.ts | ${n} |`, '');
  lines.push(`All ${n % 13 + 2} tests pass after this ${verb}.`);
  return lines.join('\n');
}

function assistant(n: number, mid: string, parentID: string, created: number): StreamMessage {
  const parts: StreamPart[] = [];
  let index = 0;
  const add = (part: Omit<StreamPart, 'id' | 'messageID' | 'sessionID'>) => parts.push({ id: `prt_${mid.slice(4)}_${pad(index++)}`, messageID: mid, sessionID: BENCH_SESSION, ...part });
  add({ type: 'step-start' });
  add({ type: 'reasoning', text: `The user wants me to ${verbs[n % verbs.length]} the ${topics[n % topics.length]}. I should read it first.`, time: { start: created, end: created + 5 } });
  const toolCount = n % 3;
  for (let t = 0; t < toolCount; t++) {
    parts.push(toolPart(mid, index++, tools[(n + t) % tools.length], n));
    if (t === 0 && toolCount > 1) {
      add({ type: 'step-finish', reason: 'tool-calls', cost: 0, tokens: { input: 900, output: 40, reasoning: 0, cache: { read: 0, write: 0 } } });
      add({ type: 'step-start' });
    }
  }
  add({ type: 'text', text: markdown(n), time: { start: created + 10, end: created + 20 } });
  add({ type: 'step-finish', reason: 'stop', cost: 0, tokens: { input: 1200, output: 300, reasoning: 20, cache: { read: 0, write: 0 } } });
  return {
    info: assistantInfo(mid, parentID, created, created + 30),
    parts,
  };
}

export function assistantInfo(id: string, parentID: string, created: number, completed?: number) {
  return {
    id,
    sessionID: BENCH_SESSION,
    role: 'assistant',
    time: completed === undefined ? { created } : { created, completed },
    parentID,
    modelID: 'fake-model',
    providerID: 'fake',
    mode: 'build',
    agent: 'build',
    path: { cwd: '/work/project', root: '/work/project' },
    cost: 0,
    tokens: { input: 1200, output: 300, reasoning: 20, cache: { read: 0, write: 0 } },
  };
}

function user(mid: string, created: number, text: string): StreamMessage {
  return {
    info: { id: mid, sessionID: BENCH_SESSION, role: 'user', time: { created }, agent: 'build', model: { providerID: 'fake', modelID: 'fake-model' } },
    parts: [{ id: `prt_${mid.slice(4)}_${pad(0)}`, messageID: mid, sessionID: BENCH_SESSION, type: 'text', text }],
  };
}

const prompt = (n: number) => `Please ${verbs[n % verbs.length]} the ${topics[n % topics.length]} (turn ${n}).`;

/** `count` messages, alternating user and assistant, oldest first. */
export function longSession(count = 1000): StreamMessage[] {
  const out: StreamMessage[] = [];
  for (let i = 0; i < count; i += 2) {
    const turn = i / 2;
    const created = 1_700_000_000_000 + i * 1000;
    out.push(user(messageId(i), created, prompt(turn)));
    if (i + 1 < count) out.push(assistant(turn, messageId(i + 1), messageId(i), created + 500));
  }
  return out;
}

/** The ids of the turn that streams after the long session: a user prompt and an assistant reply with one empty text part. */
export function streamingTurn(count = 1000) {
  const userId = messageId(count);
  const replyId = messageId(count + 1);
  const created = 1_700_000_000_000 + count * 1000;
  return {
    user: user(userId, created, 'Now explain the whole stream queue in detail.'),
    reply: { info: assistantInfo(replyId, userId, created + 500), parts: [] } as StreamMessage,
    replyId,
    partId: `prt_${replyId.slice(4)}_${pad(1)}`,
    stepPart: { id: `prt_${replyId.slice(4)}_${pad(0)}`, messageID: replyId, sessionID: BENCH_SESSION, type: 'step-start' } as StreamPart,
  };
}

const streamWords = (
  'The queue folds each delta into the cached list and **only the streaming row** renders again. ' +
  'Earlier rows keep their identity, so `memo` skips them. Here is a list:\n\n- one item\n- another item with `code`\n\n' +
  'And a short block:\n\n```ts\nconst next = fold(list, event);\n```\n\nThat is the whole path from the socket to the screen. '
).match(/\S+\s*/g)!;

/** The i-th delta of the streaming reply: a word with its trailing space or newline. */
export const streamDelta = (i: number) => streamWords[i % streamWords.length];
