import { describe, expect, it } from 'vitest';

import { accountLabels } from './account-labels';

describe('accountLabels', () => {
  it.each([
    [{ authenticated: true, user: { displayName: ' alice ', email: 'a@x', phone: '1' } }, { displayName: 'alice', secondary: 'a@x', initial: 'A' }],
    [{ authenticated: true, user: { phone: '139' }, organization: { name: 'Org' } }, { displayName: '139', secondary: '139', initial: '1' }],
    [{ authenticated: true, user: {}, organization: { name: ' ' }, provider: 'dingtalk' }, { displayName: '当前用户', secondary: 'via dingtalk', initial: '当' }],
    [null, { displayName: '当前用户', secondary: '未登录', initial: '当' }],
  ])('%j', (session, want) => {
    expect(accountLabels(session)).toEqual(want);
  });
});
