import { describe, expect, it } from 'vitest';
import { describeEngineFailure } from './engine-failure';

const notFound = 'OpenCode CLI not found.\n\nInstall with:\n- npm install -g opencode-ai@1.2.3\n\nNotes:\ncustom: /x/opencode\nmissing: /x/opencode';

describe('describeEngineFailure', () => {
  it.each([
    ['a missing custom binary', notFound, 'custom', '/x/opencode', '找不到自定义 OpenCode 引擎：/x/opencode。可在“高级”中改用内置或 PATH。', true],
    ['custom chosen without a path', notFound, 'custom', '  ', '尚未选择自定义 OpenCode 引擎。可在“高级”中改用内置或 PATH。', true],
    ['nothing on PATH', notFound, 'path', '', 'PATH 中没有 OpenCode。可在“高级”中更换引擎来源。', true],
    ['no bundled copy', 'Failed to locate bundled OpenCode sidecar: no executable opencode beside the application', 'sidecar', '', '找不到内置 OpenCode 引擎。可在“高级”中更换引擎来源。', true],
    ['any other failure', 'OpenCode did not answer on 127.0.0.1:4100 within 90 s', 'custom', '/x/opencode', '引擎无法启动：OpenCode did not answer on 127.0.0.1:4100 within 90 s', false],
    ['a long text', `${'x'.repeat(150)}\nsecond line`, 'sidecar', '', `引擎无法启动：${'x'.repeat(99)}…`, false],
  ] as const)('%s', (_, text, source, customPath, summary, sourceFix) => {
    const failure = describeEngineFailure(new Error(text), { source, customPath });
    expect(failure).toEqual({ summary, detail: text, sourceFix });
  });
});
