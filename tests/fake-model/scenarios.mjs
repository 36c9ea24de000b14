// Scripted answers of the fake model. A scenario is a function of the request
// context that returns a reply; the server turns the reply into chunks.
//
// Reply shapes:
//   { text: string[] }                        text deltas, in order
//   { reasoning: string[], text: string[] }   reasoning_content deltas, then text
//   { toolCalls: [{ name, args }] }           one assistant turn calling tools
//   { status, error }                         an HTTP error instead of an answer
//   { text: string[], cutAfter: n }           n text chunks, then the connection drops
// A scenario gets ctx = { attempt, messages, tools, options, projectDir, toolResults }:
// options are the marker's key=value pairs, attempt counts identical requests
// (1 for the first), projectDir comes from OpenCode's system prompt.
// Any reply may carry delayMs (pause between chunks).
//
// Tool scenarios are two-step: the first request gets the tool call; once the
// request carries that tool's result (a `tool` message after the last user
// message), the answer is the scenario's final text.

export const TITLE = 'Scripted conversation';

export const PLAIN_TEXT =
  'The fake model answers in many small pieces, so a reader can watch the reply grow word by word until it ends here.';

export const REASONING_TEXT = 'First I read the request, then I weigh two options and pick the simpler one.';
export const REASONING_ANSWER = 'The simpler option wins: keep one list and sort it once.';

export const BASH_COMMAND = 'echo fake-model-bash';
export const BASH_DONE = 'The command ran and printed its greeting.';

export const QUESTION = {
  question: 'Which colour should the button be?',
  header: 'Button colour',
  options: [
    { label: 'Blue', description: 'Matches the sidebar' },
    { label: 'Green', description: 'Stands out as an action' },
  ],
};
export const QUESTION_DONE = 'Thanks, the button will use the colour you picked.';

export const TODOS = [
  { content: 'Read the failing test', status: 'completed', priority: 'high' },
  { content: 'Fix the parser', status: 'in_progress', priority: 'high' },
  { content: 'Update the changelog', status: 'pending', priority: 'low' },
];
export const TODO_DONE = 'The plan is written down; the parser fix is under way.';

export const SKILL_NAME = 'fake-skill';
export const SKILL_DONE = 'The skill is saved.';
export const SETTINGS_DONE = 'The workspace settings are saved.';

// The workspace's own settings file as the application writes it (auto reload on).
export function workspaceSettingsFile(projectDir) {
  const root = projectDir ? [projectDir.replace(/\/$/, '')] : [];
  return `${JSON.stringify({ version: 1, workspace: { name: 'project', preset: 'minimal' }, authorizedRoots: root, reload: { auto: true, resume: false } }, null, 2)}\n`;
}

export const SKILL_USED = 'The skill is loaded and followed.';

export function skillFile(name) {
  return [
    '---',
    `name: ${name}`,
    'description: A skill written by the fake model for tests.',
    '---',
    '',
    `# ${name}`,
    '',
    'Say hello before answering.',
    '',
  ].join('\n');
}

export const LONG_MARKDOWN = [
  '# Sorting report',
  '',
  'Here is the function, then a comparison, a diagram and the cost.',
  '',
  '```python',
  'def merge_sort(items):',
  '    if len(items) <= 1:',
  '        return items',
  '    mid = len(items) // 2',
  '    left, right = merge_sort(items[:mid]), merge_sort(items[mid:])',
  '    return merge(left, right)',
  '```',
  '',
  '| Algorithm | Best | Worst | Stable |',
  '| --- | --- | --- | --- |',
  '| Merge sort | n log n | n log n | yes |',
  '| Quick sort | n log n | n² | no |',
  '| Insertion sort | n | n² | yes |',
  '',
  '```mermaid',
  'graph TD',
  '  A[Split] --> B[Sort left]',
  '  A --> C[Sort right]',
  '  B --> D[Merge]',
  '  C --> D',
  '```',
  '',
  'The running time satisfies $T(n) = 2T(n/2) + O(n)$, so',
  '',
  '$$',
  'T(n) = O(n \\log n)',
  '$$',
  '',
  'That is all.',
].join('\n');

// An answer that reads like a document: every block kind the chat draws.
export const RICH_MARKDOWN = [
  '# Release checklist',
  '',
  'The steps below ship the release; the **order** matters.',
  '',
  '## Steps',
  '',
  '- Build the packages',
  '- Run the whole suite',
  '- Tag the commit',
  '',
  '1. Write the notes',
  '2. Publish',
  '',
  '> Never publish on a Friday afternoon.',
  '',
  '```ts',
  'export function release(version: string): string {',
  '  return `v${version}`;',
  '}',
  '```',
  '',
  '| Stage | Owner | Time |',
  '| --- | --- | --- |',
  '| Build | CI | 10 min |',
  '| Review | Team | 1 day |',
  '',
  '```mermaid',
  'graph LR',
  '  A[Build] --> B[Test]',
  '  B --> C[Tag]',
  '  C --> D[Publish]',
  '```',
  '',
  'Done.',
].join('\n');

export const CUT_TEXT = 'This answer starts normally but the connection drops before';
export const RECOVERED_TEXT = 'This answer came through on a later try.';

// Splits text into small pieces that join back to exactly the text.
export function pieces(text, size = 1) {
  const words = text.match(/\S+\s*|\s+/g) ?? [];
  const out = [];
  for (let i = 0; i < words.length; i += size) out.push(words.slice(i, i + size).join(''));
  return out;
}

function lines(text) {
  return text.split(/(?<=\n)/);
}

// A scenario that calls one tool, then answers with `done` once the result is back.
function toolScenario(name, makeArgs, done) {
  return (ctx) => {
    const result = ctx.toolResults.find((r) => r.name === name);
    if (result) return { text: pieces(done) };
    return { toolCalls: [{ name, args: makeArgs(ctx) }] };
  };
}

function absolute(ctx, relative) {
  return ctx.projectDir ? `${ctx.projectDir.replace(/\/$/, '')}/${relative}` : relative;
}

export const scenarios = {
  plain: () => ({ text: pieces(PLAIN_TEXT) }),
  reasoning: () => ({ reasoning: pieces(REASONING_TEXT), text: pieces(REASONING_ANSWER) }),
  bash: toolScenario('bash', (ctx) => ({ command: ctx.options.command ?? BASH_COMMAND }), BASH_DONE),
  question: toolScenario('question', () => ({ questions: [QUESTION] }), QUESTION_DONE),
  todo: toolScenario('todowrite', () => ({ todos: TODOS }), TODO_DONE),
  skill: toolScenario(
    'write',
    (ctx) => {
      const name = ctx.options.name ?? SKILL_NAME;
      return { filePath: absolute(ctx, `.opencode/skills/${name}/SKILL.md`), content: skillFile(name) };
    },
    SKILL_DONE,
  ),
  settings: toolScenario(
    'write',
    (ctx) => ({ filePath: absolute(ctx, '.opencode/tarnwell.json'), content: workspaceSettingsFile(ctx.projectDir) }),
    SETTINGS_DONE,
  ),
  // Loads a skill through OpenCode's skill tool.
  useskill: toolScenario('skill', (ctx) => ({ name: ctx.options.name ?? SKILL_NAME }), SKILL_USED),
  long: () => ({ text: lines(LONG_MARKDOWN) }),
  rich: () => ({ text: lines(RICH_MARKDOWN) }),
  error: (ctx) => {
    if (ctx.attempt > Number(ctx.options.times ?? Infinity)) return { text: pieces(RECOVERED_TEXT) };
    const status = Number(ctx.options.status ?? 500);
    const type = status >= 500 ? 'server_error' : 'invalid_request_error';
    return { status, error: { message: 'The fake model failed on purpose.', type, code: 'fake_failure' } };
  },
  cut: (ctx) => {
    if (ctx.attempt > Number(ctx.options.times ?? Infinity)) return { text: pieces(RECOVERED_TEXT) };
    return { text: pieces(CUT_TEXT), cutAfter: pieces(CUT_TEXT).length };
  },
};

export const DEFAULT_SCENARIO = 'plain';
