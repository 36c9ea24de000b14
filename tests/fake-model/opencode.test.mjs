// The real OpenCode answering through the fake model: a prompt sent with
// prompt_async streams back on /event; a bash call waits for permission; the
// question tool waits for an answer; todowrite publishes the list; a skill file
// is written into the project. Each test has its own fake, its own OpenCode and
// its own temporary folders, and leaves no process behind.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { findOpencodeBin, groupMembers, startOpencode, subscribeEvents } from './opencode-harness.mjs';
import * as script from './scenarios.mjs';
import { startFakeModel } from './server.mjs';

const opencodeBin = findOpencodeBin();
const skip = opencodeBin
  ? false
  : 'no OpenCode binary: set OPENCODE_BIN, or run scripts/setup.sh (tools/opencode npm ci and the build copy it to build/sidecars/opencode)';
const options = { skip, timeout: 90_000 };

// Runs `body` with a fresh fake, OpenCode, event stream and session; stops all
// of them and checks that OpenCode's group and the pids in `mustEnd` are gone.
async function withOpencode(body) {
  const fake = await startFakeModel();
  const mustEnd = [];
  let oc;
  let events;
  try {
    oc = await startOpencode({ opencodeBin, fakeModelUrl: fake.url });
    events = await subscribeEvents(oc);
    const created = await oc.request('/session', { method: 'POST', body: '{}' });
    assert.equal(created.status, 200);
    const session = await created.json();
    await body({ fake, oc, events, sessionID: session.id, mustEnd });
  } finally {
    await events?.close();
    await oc?.stop();
    await fake.close();
  }
  assert.deepEqual(groupMembers(oc.pid), [], 'OpenCode left processes behind');
  assert.deepEqual(mustEnd.filter(running), [], 'a tool process outlived OpenCode');
  assert.equal(fs.existsSync(oc.home), false);
}

async function prompt(oc, sessionID, text) {
  const res = await oc.request(`/session/${sessionID}/prompt_async`, {
    method: 'POST',
    body: JSON.stringify({ parts: [{ type: 'text', text }] }),
  });
  assert.equal(res.status, 204);
}

const ofSession = (sessionID, type) => (e) => e.type === type && e.properties.sessionID === sessionID;

// The first finished text part of an assistant message that equals `text`.
function finishedText(events, sessionID, text) {
  return events.waitFor(
    (e) =>
      e.type === 'message.part.updated' &&
      e.properties.sessionID === sessionID &&
      e.properties.part.type === 'text' &&
      e.properties.part.time?.end &&
      e.properties.part.text === text,
    { what: `a text part "${text}"` },
  );
}

const idle = (events, sessionID) =>
  events.waitFor((e) => ofSession(sessionID, 'session.status')(e) && e.properties.status.type === 'idle', {
    what: 'session idle',
  });

const running = (pid) => {
  try {
    return !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').match(/\) Z /);
  } catch {
    return false;
  }
};

// Pids whose command line is exactly `argv`, waiting up to ~5 s for one to appear.
async function pidsOf(argv) {
  for (let i = 0; i < 50; i++) {
    const found = fs
      .readdirSync('/proc')
      .filter((e) => /^\d+$/.test(e))
      .filter((e) => {
        try {
          return fs.readFileSync(`/proc/${e}/cmdline`, 'utf8') === argv.join('\0') + '\0';
        } catch {
          return false;
        }
      })
      .map(Number);
    if (found.length) return found;
    await new Promise((r) => setTimeout(r, 100));
  }
  return [];
}

const chatRequests = (fake) => fake.requests.filter((r) => r.kind === 'chat');

test('a prompt sent with prompt_async streams its answer on /event and ends with the scripted text', options, async () => {
  await withOpencode(async ({ fake, oc, events, sessionID }) => {
    await prompt(oc, sessionID, 'Say something [scenario:plain]');
    const done = await finishedText(events, sessionID, script.PLAIN_TEXT);
    await idle(events, sessionID);

    const partID = done.properties.part.id;
    const deltas = events.events.filter((e) => e.type === 'message.part.delta' && e.properties.partID === partID);
    assert.ok(deltas.length >= 5, `only ${deltas.length} deltas`);
    assert.ok(deltas.every((d) => d.properties.field === 'text' && d.properties.sessionID === sessionID));
    assert.equal(deltas.map((d) => d.properties.delta).join(''), script.PLAIN_TEXT);
    const deltaAt = events.events.indexOf(deltas.at(-1));
    assert.ok(deltaAt < events.events.indexOf(done), 'the deltas come before the finished part');

    const [sent] = chatRequests(fake);
    assert.equal(sent.body.model, 'fake-model');
    assert.equal(sent.body.stream, true);
    assert.equal(sent.body.messages.at(-1).content, 'Say something [scenario:plain]');
    const tools = sent.body.tools.map((t) => t.function.name);
    for (const name of ['bash', 'question', 'todowrite', 'write']) assert.ok(tools.includes(name), name);
    assert.equal(sent.headers['x-session-id'], sessionID);

    const session = await (await oc.request(`/session/${sessionID}`)).json();
    assert.equal(session.title, script.TITLE);
  });
});

test('bash asks permission; once allowed it runs and the answer finishes; a command still running ends with OpenCode', options, async () => {
  await withOpencode(async ({ fake, oc, events, sessionID, mustEnd }) => {
    await prompt(oc, sessionID, 'Run it [scenario:bash]');
    const asked = await events.waitFor(ofSession(sessionID, 'permission.asked'), { what: 'permission.asked' });
    assert.equal(asked.properties.permission, 'bash');
    assert.deepEqual(asked.properties.patterns, [script.BASH_COMMAND]);
    assert.match(asked.properties.id, /^per/);
    // Nothing ran yet: OpenCode has not come back to the model with a result.
    assert.equal(chatRequests(fake).length, 1);

    const reply = await oc.request(`/permission/${asked.properties.id}/reply`, {
      method: 'POST',
      body: JSON.stringify({ reply: 'once' }),
    });
    assert.equal(reply.status, 200);
    const replied = await events.waitFor(ofSession(sessionID, 'permission.replied'), { what: 'permission.replied' });
    assert.equal(replied.properties.requestID, asked.properties.id);
    assert.equal(replied.properties.reply, 'once');

    await finishedText(events, sessionID, script.BASH_DONE);
    await idle(events, sessionID);
    const tool = events.events.findLast(
      (e) => e.type === 'message.part.updated' && e.properties.part.tool === 'bash' && e.properties.part.state.status === 'completed',
    );
    assert.equal(tool.properties.part.state.output.trim(), 'fake-model-bash');
    const last = chatRequests(fake).at(-1).body.messages.at(-1);
    assert.equal(last.role, 'tool');
    assert.match(last.content, /fake-model-bash/);

    // OpenCode runs commands in a process group of their own; stopping it must still end them.
    await prompt(oc, sessionID, 'Wait [scenario:bash command="sleep 97.25"]');
    const again = await events.waitFor(
      (e) => ofSession(sessionID, 'permission.asked')(e) && e.properties.id !== asked.properties.id,
      { what: 'a second permission.asked' },
    );
    assert.deepEqual(again.properties.patterns, ['sleep 97.25']);
    await oc.request(`/permission/${again.properties.id}/reply`, { method: 'POST', body: JSON.stringify({ reply: 'once' }) });
    const sleeping = await pidsOf(['sleep', '97.25']);
    assert.equal(sleeping.length, 1, 'the sleep command did not start');
    mustEnd.push(...sleeping);
  });
});

test('the question tool asks, takes the answer and the run goes on', options, async () => {
  await withOpencode(async ({ fake, oc, events, sessionID }) => {
    await prompt(oc, sessionID, 'Ask me [scenario:question]');
    const asked = await events.waitFor(ofSession(sessionID, 'question.asked'), { what: 'question.asked' });
    assert.deepEqual(asked.properties.questions, [script.QUESTION]);
    assert.match(asked.properties.id, /^que/);
    const pending = await (await oc.request('/question')).json();
    assert.deepEqual(pending.map((q) => q.id), [asked.properties.id]);

    const reply = await oc.request(`/question/${asked.properties.id}/reply`, {
      method: 'POST',
      body: JSON.stringify({ answers: [['Green']] }),
    });
    assert.equal(reply.status, 200);
    const replied = await events.waitFor(ofSession(sessionID, 'question.replied'), { what: 'question.replied' });
    assert.deepEqual(replied.properties.answers, [['Green']]);

    await finishedText(events, sessionID, script.QUESTION_DONE);
    await idle(events, sessionID);
    const last = chatRequests(fake).at(-1).body.messages.at(-1);
    assert.equal(last.role, 'tool');
    assert.match(last.content, /"Which colour should the button be\?"="Green"/);
  });
});

test('todowrite publishes the list as todo.updated and keeps it on the session', options, async () => {
  await withOpencode(async ({ oc, events, sessionID }) => {
    await prompt(oc, sessionID, 'Plan it [scenario:todo]');
    const updated = await events.waitFor(ofSession(sessionID, 'todo.updated'), { what: 'todo.updated' });
    assert.deepEqual(updated.properties.todos, script.TODOS);
    await finishedText(events, sessionID, script.TODO_DONE);
    await idle(events, sessionID);
    assert.deepEqual(await (await oc.request(`/session/${sessionID}/todo`)).json(), script.TODOS);
  });
});

test('the write tool puts a skill file into the project, and a refused model call ends in session.error', options, async () => {
  await withOpencode(async ({ oc, events, sessionID }) => {
    await prompt(oc, sessionID, 'Save a skill [scenario:skill name=greeter]');
    await finishedText(events, sessionID, script.SKILL_DONE);
    await idle(events, sessionID);
    const file = path.join(oc.projectDir, '.opencode/skills/greeter/SKILL.md');
    assert.equal(fs.readFileSync(file, 'utf8'), script.skillFile('greeter'));

    await prompt(oc, sessionID, 'Fail [scenario:error status=400]');
    const failed = await events.waitFor(ofSession(sessionID, 'session.error'), { what: 'session.error' });
    assert.equal(failed.properties.error.name, 'APIError');
    assert.equal(failed.properties.error.data.message, 'The fake model failed on purpose.');
    assert.equal(failed.properties.error.data.statusCode, 400);
  });
});
