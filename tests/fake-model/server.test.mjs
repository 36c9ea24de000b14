// The fake model on its own: the wire format OpenCode's provider reads, the
// scenario choice, the two steps of tool scenarios, failures, and the record
// of requests.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import * as script from './scenarios.mjs';
import { parseMarker, startFakeModel } from './server.mjs';

let fake;
before(async () => {
  fake = await startFakeModel({ chunkDelayMs: 0 });
});
after(() => fake.close());

const SYSTEM = { role: 'system', content: 'You are a helper.\n<env>\n  Working directory: /tmp/some-project\n</env>' };

async function chat(messages, { stream = true } = {}) {
  const res = await fetch(`${fake.url}/chat/completions`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ model: 'fake-model', messages, stream, tools: [] }),
  });
  return res;
}

// Reads a streamed answer: the chunks, the joined text and reasoning, the tool calls, the end.
async function streamed(messages) {
  const res = await chat(messages);
  assert.equal(res.status, 200);
  assert.match(res.headers.get('content-type'), /^text\/event-stream/);
  const lines = (await res.text()).split('\n\n').filter(Boolean);
  assert.equal(lines.at(-1), 'data: [DONE]');
  const chunks = lines.slice(0, -1).map((l) => {
    assert.match(l, /^data: /);
    return JSON.parse(l.slice(6));
  });
  const calls = [];
  for (const c of chunks) {
    assert.equal(c.object, 'chat.completion.chunk');
    for (const t of c.choices[0].delta.tool_calls ?? []) {
      if (t.id) calls[t.index] = { id: t.id, name: t.function.name, arguments: '' };
      calls[t.index].arguments += t.function.arguments ?? '';
    }
  }
  const deltas = (key) => chunks.map((c) => c.choices[0].delta[key] ?? '').filter(Boolean);
  const last = chunks.at(-1);
  return {
    chunks,
    text: deltas('content'),
    reasoning: deltas('reasoning_content'),
    calls: calls.map((c) => ({ ...c, args: JSON.parse(c.arguments) })),
    finish: last.choices[0].finish_reason,
    usage: last.usage,
    earlyFinish: chunks.slice(0, -1).some((c) => c.choices[0].finish_reason),
  };
}

const user = (text) => ({ role: 'user', content: text });

describe('streamed answers', () => {
  test('plain text comes in many chunks, ends with finish_reason and usage, then [DONE]', async () => {
    for (const text of ['hello', 'hello [scenario:plain]', [{ type: 'text', text: 'hi [scenario:plain]' }]]) {
      const got = await streamed([SYSTEM, user(text)]);
      assert.ok(got.text.length > 10, `only ${got.text.length} text chunks`);
      assert.equal(got.text.join(''), script.PLAIN_TEXT);
      assert.equal(got.finish, 'stop');
      assert.equal(got.earlyFinish, false);
      assert.ok(got.usage.completion_tokens > 0 && got.usage.total_tokens > got.usage.completion_tokens);
      assert.equal(got.chunks[0].choices[0].delta.role, 'assistant');
    }
  });

  test('reasoning deltas come before the text', async () => {
    const got = await streamed([SYSTEM, user('think [scenario:reasoning]')]);
    assert.equal(got.reasoning.join(''), script.REASONING_TEXT);
    assert.equal(got.text.join(''), script.REASONING_ANSWER);
    const firstText = got.chunks.findIndex((c) => c.choices[0].delta.content);
    const lastReasoning = got.chunks.findLastIndex((c) => c.choices[0].delta.reasoning_content);
    assert.ok(lastReasoning < firstText);
  });

  test('the long answer holds a code block, a table, a Mermaid diagram and math', async () => {
    const got = await streamed([SYSTEM, user('[scenario:long]')]);
    const text = got.text.join('');
    assert.equal(text, script.LONG_MARKDOWN);
    assert.match(text, /```python\n[\s\S]+?\n```/);
    assert.match(text, /\| --- \| --- \|/);
    assert.match(text, /```mermaid\ngraph TD/);
    assert.match(text, /\$\$\nT\(n\) = O\(n \\log n\)\n\$\$/);
  });

  test('hold keeps the text back until released; with holdAfter the first pieces come first', async () => {
    for (const after of [0, 3]) {
      const name = `held-${after}`;
      const res = await chat([SYSTEM, user(`[scenario:long delay=5 hold=${name}${after ? ` holdAfter=${after}` : ''}]`)]);
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let seen = '';
      const pieces = () => [...seen.matchAll(/"content":"((?:[^"\\]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1]}"`)).filter(Boolean);
      while (pieces().length < after || !seen.includes('"role":"assistant"')) seen += decoder.decode((await reader.read()).value);
      assert.deepEqual(pieces(), script.LONG_MARKDOWN.split(/(?<=\n)/).slice(0, after));
      // A whole other answer streams while this one holds.
      const next = reader.read();
      const other = streamed([SYSTEM, user('[scenario:plain delay=5]')]).then(() => 'other');
      assert.equal(await Promise.race([next.then(() => 'held reply'), other]), 'other');
      fake.release(name);
      for (let chunk = await next; !chunk.done; chunk = await reader.read()) seen += decoder.decode(chunk.value);
      assert.equal(pieces().join(''), script.LONG_MARKDOWN);
      assert.ok(seen.trimEnd().endsWith('data: [DONE]'));
    }
  });

  test('only the marker of the last user message counts, and an unknown scenario is named', async () => {
    const got = await streamed([SYSTEM, user('[scenario:long]'), { role: 'assistant', content: 'ok' }, user('again')]);
    assert.equal(got.text.join(''), script.PLAIN_TEXT);
    const unknown = await streamed([SYSTEM, user('[scenario:nope]')]);
    assert.match(unknown.text.join(''), /Unknown scenario "nope"\. Known: plain, reasoning, bash,/);
  });

  test('a title request gets the short title, whatever marker the conversation holds', async () => {
    const got = await streamed([
      { role: 'system', content: 'You are a title generator. You output ONLY a thread title.' },
      user('Generate a title for this conversation:\n'),
      user('do it [scenario:bash]'),
    ]);
    assert.equal(got.text.join(''), script.TITLE);
    assert.deepEqual(got.calls, []);
    assert.equal(fake.requests.at(-1).kind, 'title');
  });
});

describe('tool scenarios', () => {
  const cases = [
    { marker: 'bash', tool: 'bash', args: { command: script.BASH_COMMAND }, done: script.BASH_DONE },
    { marker: 'question', tool: 'question', args: { questions: [script.QUESTION] }, done: script.QUESTION_DONE },
    { marker: 'todo', tool: 'todowrite', args: { todos: script.TODOS }, done: script.TODO_DONE },
    {
      marker: 'skill name=greeter',
      tool: 'write',
      args: { filePath: '/tmp/some-project/.opencode/skills/greeter/SKILL.md', content: script.skillFile('greeter') },
      done: script.SKILL_DONE,
    },
    {
      marker: 'settings',
      tool: 'write',
      args: { filePath: '/tmp/some-project/.opencode/tarnwell.json', content: script.workspaceSettingsFile('/tmp/some-project') },
      done: script.SETTINGS_DONE,
    },
  ];

  test('the tool call comes first, the final text once the tool result is back', async () => {
    for (const { marker, tool, args, done } of cases) {
      const prompt = [SYSTEM, user(`go [scenario:${marker}]`)];
      const first = await streamed(prompt);
      assert.equal(first.finish, 'tool_calls', marker);
      assert.deepEqual(first.text, [], marker);
      assert.equal(first.calls.length, 1, marker);
      assert.equal(first.calls[0].name, tool, marker);
      assert.deepEqual(first.calls[0].args, args, marker);

      const call = { id: first.calls[0].id, type: 'function', function: { name: tool, arguments: JSON.stringify(args) } };
      const second = await streamed([
        ...prompt,
        { role: 'assistant', content: '', tool_calls: [call] },
        { role: 'tool', tool_call_id: call.id, content: 'done' },
      ]);
      assert.deepEqual(second.calls, [], marker);
      assert.equal(second.text.join(''), done, marker);
      assert.equal(second.finish, 'stop', marker);
    }
  });

  test('a tool result from an earlier turn does not count for the new prompt', async () => {
    const call = { id: 'call_old', type: 'function', function: { name: 'bash', arguments: '{}' } };
    const got = await streamed([
      SYSTEM,
      user('[scenario:bash]'),
      { role: 'assistant', content: '', tool_calls: [call] },
      { role: 'tool', tool_call_id: 'call_old', content: 'old' },
      { role: 'assistant', content: script.BASH_DONE },
      user('once more [scenario:bash command=ls]'),
    ]);
    assert.equal(got.finish, 'tool_calls');
    assert.deepEqual(got.calls[0].args, { command: 'ls' });
  });
});

describe('failures', () => {
  test('error answers with the status asked for, and a 4xx is marked as not worth retrying', async () => {
    for (const [marker, status, type] of [
      ['[scenario:error]', 500, 'server_error'],
      ['[scenario:error status=400]', 400, 'invalid_request_error'],
    ]) {
      const res = await chat([SYSTEM, user(marker)]);
      assert.equal(res.status, status);
      const body = await res.json();
      assert.equal(body.error.type, type);
      assert.equal(body.error.message, 'The fake model failed on purpose.');
    }
  });

  test('cut stops the stream without a finish or [DONE]', async () => {
    const res = await chat([SYSTEM, user('[scenario:cut delay=5]')]);
    assert.equal(res.status, 200);
    let text = '';
    await assert.rejects(async () => {
      for await (const bytes of res.body) text += Buffer.from(bytes).toString('utf8');
    });
    const chunks = text.split('\n\n').filter(Boolean);
    assert.doesNotMatch(text, /"finish_reason":"|\[DONE\]/);
    const content = chunks.map((l) => JSON.parse(l.slice(6)).choices[0].delta.content ?? '').join('');
    assert.equal(content, script.CUT_TEXT);
  });

  test('times=N fails the first N identical requests, then answers', async () => {
    const prompt = [SYSTEM, user('[scenario:error times=2]')];
    assert.equal((await chat(prompt)).status, 500);
    assert.equal((await chat(prompt)).status, 500);
    const third = await streamed(prompt);
    assert.equal(third.text.join(''), script.RECOVERED_TEXT);
  });
});

describe('other routes and the record', () => {
  test('a request without streaming gets one completion with the same content', async () => {
    const plain = await (await chat([SYSTEM, user('[scenario:reasoning]')], { stream: false })).json();
    assert.equal(plain.object, 'chat.completion');
    assert.equal(plain.choices[0].message.content, script.REASONING_ANSWER);
    assert.equal(plain.choices[0].message.reasoning_content, script.REASONING_TEXT);
    assert.equal(plain.choices[0].finish_reason, 'stop');
    assert.ok(plain.usage.total_tokens > 0);

    const tool = await (await chat([SYSTEM, user('[scenario:todo]')], { stream: false })).json();
    assert.equal(tool.choices[0].finish_reason, 'tool_calls');
    assert.equal(tool.choices[0].message.tool_calls[0].function.name, 'todowrite');
    assert.deepEqual(JSON.parse(tool.choices[0].message.tool_calls[0].function.arguments), { todos: script.TODOS });
  });

  test('models lists the two fake models, unknown routes are 404, every request is recorded with its model', async () => {
    const before = fake.requests.length;
    const models = await (await fetch(`${fake.url}/models`)).json();
    assert.deepEqual(models.data.map((m) => m.id), ['fake-model', 'fake-model-2']);
    assert.equal((await fetch(`${fake.url}/nothing`)).status, 404);
    await (await chat([SYSTEM, user('recorded [scenario:plain]')])).text();
    const seen = fake.requests.slice(before);
    assert.deepEqual(seen.map((r) => [r.method, r.path]), [
      ['GET', '/v1/models'],
      ['GET', '/v1/nothing'],
      ['POST', '/v1/chat/completions'],
    ]);
    assert.equal(seen[2].scenario, 'plain');
    assert.equal(seen[2].model, 'fake-model');
    assert.equal(seen[2].body.messages[1].content, 'recorded [scenario:plain]');
    const listed = await (await fetch(`http://127.0.0.1:${fake.port}/fake/requests`)).json();
    assert.equal(listed.length, fake.requests.length);
  });

  test('marker options are parsed as key=value pairs', () => {
    assert.deepEqual(parseMarker('x [scenario:plain delay=40 name=a-b]'), { name: 'plain', options: { delay: '40', name: 'a-b' } });
    assert.deepEqual(parseMarker('no marker'), { name: 'plain', options: {} });
    assert.deepEqual(parseMarker('[scenario:bash] then [scenario:todo]'), { name: 'todo', options: {} });
    assert.deepEqual(parseMarker('[scenario:bash command="sleep 5" x=1]'), { name: 'bash', options: { command: 'sleep 5', x: '1' } });
  });
});

test('as a program it listens on the port given and stops on SIGTERM', async () => {
  const probe = await startFakeModel();
  const port = probe.port;
  await probe.close();
  const child = spawn(process.execPath, [fileURLToPath(new URL('./server.mjs', import.meta.url)), '--port', String(port)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    const [line] = await once(child.stdout, 'data', { signal: AbortSignal.timeout(10_000) });
    assert.equal(line.toString().trim(), `fake model listening on http://127.0.0.1:${port}/v1`);
    const models = await (await fetch(`http://127.0.0.1:${port}/v1/models`)).json();
    assert.equal(models.data[0].id, 'fake-model');
    child.kill('SIGTERM');
    const [code] = await once(child, 'exit');
    assert.equal(code, 0);
  } finally {
    child.kill('SIGKILL');
  }
});
