// The workbench in the real desktop window as a user meets it: sessions of
// two workspaces, a send right after switching between them (OpenCode holds
// it in the session shown), fifty switches between them while a reply
// streams, a rich answer that reads like a document in both themes, a
// multi-line message, and a failed reply shown in the chat.
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { desktopSuite } from './support/suite.mjs';
import {
  failedReplyStep,
  multiLineStep,
  newThreadAfterSwitchStep,
  richAnswerStep,
  switchAcrossWorkspacesStep,
  switchWhileStreamingStep,
  twoWorkspacesStep,
} from './support/workbench-steps.mjs';

// Within a pixel or two of the column, for borders and rounding.
const atColumnWidth = (box, column, what) => {
  assert.ok(box, `no ${what} was drawn`);
  assert.ok(Math.abs(box.width - column.width) <= 2, `the ${what} is ${box.width}px wide in a ${column.width}px column`);
};

desktopSuite('the workbench in the desktop window', {}, (step) => {
  it(...step('lists two workspaces with two sessions each', twoWorkspacesStep, 300_000));
  it(...step('sends into the session shown right after switching between the workspaces', switchAcrossWorkspacesStep, 300_000));
  it(...step('answers the first prompt of a new thread right after a switch, sent with one Enter', newThreadAfterSwitchStep, 600_000));
  it(...step('lives through fifty switches between the workspaces while a reply streams', switchWhileStreamingStep, 900_000));
  it(
    ...step(
      'draws a rich answer like a document, in the light and dark themes',
      async (c) => {
        const { styles } = await richAnswerStep(c);
        assert.ok(styles.h1 >= styles.body * 1.5, `the heading is ${styles.h1}px over ${styles.body}px body text`);
        assert.ok(styles.h2 > styles.body, `the second heading is ${styles.h2}px over ${styles.body}px body text`);
        assert.ok(Number(styles.h1Weight) >= 600, `the heading weighs ${styles.h1Weight}`);
        assert.equal(styles.ul, 'disc');
        assert.equal(styles.ol, 'decimal');
        assert.ok(styles.quoteBorder >= 1, 'the quote has no rule beside it');
        assert.equal(styles.quoteText, 'Never publish on a Friday afternoon.');
        assert.ok(styles.column.width > 400, `the answer's column is only ${styles.column.width}px wide`);
        atColumnWidth(styles.code, styles.column, 'code block');
        atColumnWidth(styles.tableWrap, styles.column, 'table');
        assert.ok(styles.table.width >= styles.column.width * 0.9, `the table is ${styles.table.width}px wide in a ${styles.column.width}px column`);
        atColumnWidth(styles.mermaid, styles.column, 'diagram');
        assert.ok(styles.svg.width > 100 && styles.svg.height > 40, `the diagram is drawn ${styles.svg.width}x${styles.svg.height}px`);
        assert.equal(styles.overlap, false, "the diagram's buttons sit on its label");
        for (const file of c.screenshots) console.log(`screenshot: ${file}`);
      },
      180_000,
    ),
  );
  it(...step('keeps the lines of a multi-line message, live and after a reload', multiLineStep, 120_000));
  it(...step('shows a failed reply in the chat where the reply would be', failedReplyStep, 120_000));
});
