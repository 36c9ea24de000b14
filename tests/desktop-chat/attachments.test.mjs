// Composer attachments in the real desktop window: a large PNG travels to
// OpenCode (as the proxy in front of it saw the prompt: OpenCode reworks
// images before it stores them) as a downscaled JPEG file part; a PDF over the limit is refused
// with its notice and never sent; a ZIP dropped on the composer is uploaded
// to the workspace's shared inbox (the Tarnwell server stand-in keeps it in
// the workspace folder) and its inbox link is written into the prompt.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { it } from 'node:test';
import { PLAIN_TEXT } from '../fake-model/scenarios.mjs';
import { keepScreenshot } from './support/app.mjs';
import { chooseFiles, dropFiles, makePageFile } from './support/attach-steps.mjs';
import { imageSize, noisyPng } from './support/images.mjs';
import { composer, waitForRouteSession, waitIdle } from './support/road.mjs';
import { send } from './support/steps.mjs';
import { desktopSuite } from './support/suite.mjs';

const chip = (name) => `//*[@data-testid='composer-attachments']//*[@data-attachment-name=${JSON.stringify(name)}]`;
const notice = (text) => `//*[@data-testid='session-composer']//*[@role='status' or @role='alert'][contains(., ${JSON.stringify(text)})]`;

function userMessages(messages) {
  return messages.filter((m) => m.info.role === 'user');
}

desktopSuite('composer attachments in the desktop window', { workspace: { runtime: 'direct', proxy: true } }, (step) => {
  it(
    ...step(
      'a 4000 x 3000 PNG of about 3 MB reaches OpenCode as a 2048 x 1536 JPEG file part',
      async (c) => {
        const { app, oc } = c;
        const png = noisyPng(4000, 3000);
        assert.ok(png.length > 2_500_000 && png.length < 3_500_000, `the PNG weighs ${png.length} bytes`);
        await makePageFile(app, { name: 'photo.png', type: 'image/png', bytes: png });
        assert.equal(await chooseFiles(app, ['photo.png']), 1);
        const row = await app.element(chip('photo.jpg'), { timeoutMs: 60_000 });
        assert.ok(await app.exists(`${chip('photo.jpg')}//img[starts-with(@src, 'blob:')]`), 'the chip shows a preview');
        await app.waitFor(
          () => app.run(`const img = document.querySelector('[data-attachment-name="photo.jpg"] img'); return !!img && img.complete && img.naturalWidth === 2048`),
          { what: 'the preview loaded from its object URL' },
        );
        assert.ok(await row.displayed());
        await keepScreenshot(app, 'attachment-chip');
        await send(app, '[scenario:plain] what is in the picture?');
        const sessionId = await waitForRouteSession(app);
        c.sessionId = sessionId;
        // OpenCode reads the image into its request: on a busy machine that takes a while.
        await app.waitForText(PLAIN_TEXT, { timeoutMs: 180_000 });
        await waitIdle(app, oc, sessionId);
        // What OpenCode received: the prompt's parts as posted.
        const prompts = (await c.proxy.control.prompts()).filter(Boolean);
        assert.equal(prompts.length, 1, 'one prompt posted');
        const files = prompts[0].parts.filter((p) => p.type === 'file');
        assert.equal(files.length, 1, 'one file part');
        const [file] = files;
        assert.deepEqual({ mime: file.mime, filename: file.filename }, { mime: 'image/jpeg', filename: 'photo.jpg' });
        const match = /^data:image\/jpeg;base64,(.+)$/.exec(file.url);
        assert.ok(match, `the part's URL is a JPEG data URL: ${file.url.slice(0, 40)}`);
        const bytes = Buffer.from(match[1], 'base64');
        assert.deepEqual(imageSize(bytes), { type: 'jpeg', width: 2048, height: 1536 });
        assert.ok(bytes.length < png.length, 'the JPEG is smaller than the PNG');
        // OpenCode keeps the image with the prompt.
        const [user] = userMessages(await oc.messages(sessionId));
        assert.equal(user.parts.filter((p) => p.type === 'file' && p.filename === 'photo.jpg').length, 1);
        const text = user.parts.filter((p) => p.type === 'text').map((p) => p.text).join('');
        assert.ok(!text.includes('blob:'), 'no object URL went into the prompt');
        assert.equal(await app.exists(chip('photo.jpg')), false, 'the chip went with the send');
      },
      360_000,
    ),
  );

  it(
    ...step('a 7 MB PDF is refused with the notice, and the next prompt goes without it', async (c) => {
      const { app, oc, world } = c;
      const modelRequests = world.fakeModel.requests.length;
      const messages = (await oc.messages(c.sessionId)).length;
      assert.equal(await makePageFile(app, { name: 'manual.pdf', type: 'application/pdf', size: 7_000_000, head: '%PDF-1.4\n' }), 7_000_000);
      await chooseFiles(app, ['manual.pdf']);
      await app.element(notice('manual.pdf 编码后超过 8MB 附件限制。'), { timeoutMs: 30_000 });
      assert.equal(await app.exists(`//*[@data-testid='composer-attachments']`), false, 'the PDF was attached');
      await keepScreenshot(app, 'attachment-refused');
      assert.equal(world.fakeModel.requests.length, modelRequests, 'the refusal reached the model');
      assert.equal((await oc.messages(c.sessionId)).length, messages, 'the refusal reached OpenCode');
      await send(app, '[scenario:plain] and without the manual?');
      await app.waitFor(async () => userMessages(await oc.messages(c.sessionId)).length === 2, { what: 'the second prompt in OpenCode' });
      await waitIdle(app, oc, c.sessionId);
      const second = userMessages(await oc.messages(c.sessionId))[1];
      assert.deepEqual(second.parts.filter((p) => p.type === 'file'), [], 'the refused PDF travelled with the next prompt');
      const prompts = (await c.proxy.control.prompts()).filter(Boolean);
      assert.equal(prompts.length, 2);
      assert.deepEqual(prompts[1].parts.filter((p) => p.type === 'file'), [], 'the refused PDF was posted');
    }),
  );

  it(
    ...step('a ZIP dropped on the composer goes to the shared inbox and its link is written into the prompt', async (c) => {
      const { app } = c;
      const zip = Buffer.concat([Buffer.from('PK\x05\x06', 'latin1'), Buffer.alloc(18)]); // an empty archive
      await makePageFile(app, { name: 'notes.zip', type: 'application/zip', bytes: zip });
      const field = await composer(app);
      await field.click();
      await field.sendKeys('Please read this:');
      const drop = await dropFiles(app, ['notes.zip']);
      // (WebKit keeps a script-made transfer's drop effect at "none", so the cursor is not checked here.)
      assert.deepEqual({ overTaken: drop.overTaken, dropTaken: drop.dropTaken }, { overTaken: true, dropTaken: true }, 'the composer takes the drag and the drop');
      await app.element(notice('已将 notes.zip 上传到共享收件箱并插入链接。'), { timeoutMs: 30_000 });
      const value = await app.run('return document.querySelector(\'[data-testid="session-composer"] textarea\').value');
      assert.equal(value, 'Please read this:\n[notes.zip](.opencode/tarnwell/inbox/notes.zip)');
      const stored = path.join(c.workspace.folder, '.opencode/tarnwell/inbox/notes.zip');
      assert.deepEqual(fs.readFileSync(stored), zip, 'the inbox holds the dropped bytes');
      await keepScreenshot(app, 'inbox-link');
    }),
  );
});
