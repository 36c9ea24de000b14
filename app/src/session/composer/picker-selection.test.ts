import { describe, expect, it } from 'vitest';

import { buildMentionPickerItems, buildSlashPickerItems, type PickerItem } from './picker-items';
import { addMentionToken, applyPickerSelection } from './picker-selection';
import { detectPickerTrigger } from './picker-trigger';
import { composeSubmitText } from './submit-text';

const review = buildSlashPickerItems([{ id: 'cmd:review', name: 'review', source: 'command' }], '')[0];
const appFile = buildMentionPickerItems({ agents: [], searchFiles: ['src/app.ts'], query: 'app' })[0];
const buildAgent = buildMentionPickerItems({ agents: [{ name: 'build' }], query: '' })[0];

function pick(text: string, caret: number, item: PickerItem) {
  const trigger = detectPickerTrigger(text, caret);
  if (!trigger) throw new Error(`no trigger in ${text}`);
  return applyPickerSelection(text, trigger, item);
}

describe('applyPickerSelection', () => {
  it("turns '/rev fix' into the /review token with 'fix' left, and sends '/review fix'", () => {
    const result = pick('/rev fix', 4, review);
    expect(result).toEqual({ commandToken: review, mentionToken: null, text: 'fix', cursor: 3 });
    expect(composeSubmitText(result.text, result.commandToken, [])).toBe('/review fix');
  });

  it('removes the whole command word when the caret sits inside it', () => {
    expect(pick('  /review-old  more', 5, review)).toMatchObject({ text: 'more', cursor: 4 });
  });

  it("cuts the mention out and sends '@src/app.ts explain'", () => {
    const result = pick('@app', 4, appFile);
    expect(result).toEqual({ commandToken: null, mentionToken: appFile, text: '', cursor: 0 });
    expect(composeSubmitText(`${result.text}explain`, null, [result.mentionToken!])).toBe('@src/app.ts explain');
  });

  it('keeps the text around a mention and puts the caret where it was', () => {
    expect(pick('ask @bu now', 7, buildAgent)).toMatchObject({ mentionToken: buildAgent, text: 'ask  now', cursor: 4 });
  });

  it('types the value in when the item does not fit the trigger', () => {
    // A file item under a slash trigger is inserted as text.
    expect(pick('/src tail', 4, appFile)).toEqual({ commandToken: null, mentionToken: null, text: 'src/app.ts  tail', cursor: 11 });
  });
});

describe('addMentionToken', () => {
  it('adds an item once by selection value', () => {
    const once = addMentionToken([], appFile);
    expect(addMentionToken(once, { ...appFile, id: 'other' })).toEqual([appFile]);
    expect(addMentionToken(once, buildAgent)).toEqual([appFile, buildAgent]);
  });
});

describe('composeSubmitText', () => {
  it.each([
    ['  keep  as is ', null, [], '  keep  as is '],
    ['  fix it', review, [], '/review fix it'],
    ['', review, [], '/review'],
    ['explain', null, [buildAgent, appFile], '@build @src/app.ts explain'],
    ['   ', review, [appFile], '/review @src/app.ts'],
  ] as const)('%j with tokens sends %j', (text, command, mentions, want) => {
    expect(composeSubmitText(text, command, mentions)).toBe(want);
  });
});
