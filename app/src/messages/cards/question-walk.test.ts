import { describe, expect, it } from 'vitest';

import { canSubmit, chooseOption, questionsOf, startWalk, submitCurrent } from './question-walk';

const questions = questionsOf({
  questions: [
    { header: 'A', question: 'pick', options: [{ label: 'x' }, { label: 'y' }], custom: false },
    { header: 'B', question: 'many', options: [{ label: 'p' }, { label: 'q' }, { label: 'r' }], multiple: true },
  ],
});

describe('question walk', () => {
  it('reads questions defensively: non-records dropped, custom defaults to true', () => {
    const read = questionsOf({ questions: [null, { question: 'q', options: [{ label: '' }, 'bad', { label: 'ok' }] }] });
    expect(read).toEqual([{ header: '', question: 'q', options: [{ label: 'ok', description: '' }], multiple: false, custom: true }]);
    expect(questionsOf(null)).toEqual([]);
  });

  it('a single choice without free text moves on at once and clears the free text', () => {
    const step = chooseOption({ ...startWalk(2), freeText: 'typed', focused: 1 }, questions, 'y');
    expect(step.reply).toBeNull();
    expect(step.next).toEqual({ index: 1, answers: [['y'], []], freeText: '', focused: null });
  });

  it('several choices toggle in choice order and the free text follows them', () => {
    let walk = chooseOption(startWalk(2), questions, 'x').next;
    for (const label of ['r', 'q', 'p', 'p']) walk = chooseOption(walk, questions, label).next;
    expect(walk.answers[1]).toEqual(['r', 'q']);
    walk = { ...walk, freeText: '  more  ' };
    expect(canSubmit(walk, questions)).toBe(true);
    expect(submitCurrent(walk, questions).reply).toEqual([['x'], ['r', 'q', 'more']]);
  });

  it('cannot submit with nothing chosen and blank free text', () => {
    const walk = { ...startWalk(2), index: 1, freeText: '   ' };
    expect(canSubmit(walk, questions)).toBe(false);
    expect(canSubmit({ ...walk, freeText: 'a' }, questions)).toBe(true);
  });
});
