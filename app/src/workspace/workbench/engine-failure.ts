// How a failed engine start reads to the user: one short sentence in the
// interface's language, the core's full text kept as the folded detail.
import { untrustedWorkspaceText } from '@/clients/workspace-connection';
import type { EngineSource } from '@/core/bridge/preferences';
import { failureText } from './workbench-env';

export interface EngineFailure {
  /** One sentence for the toast and the connection status. */
  summary: string;
  /** The core's own text, shown only when the user unfolds it. */
  detail: string;
  /** Whether changing the engine source in "高级" is the likely fix. */
  sourceFix: boolean;
}

export interface EngineSourceChoice {
  source: EngineSource;
  customPath: string;
}

const NOT_FOUND = /opencode cli not found|failed to locate bundled opencode|no such file or directory|enoent/i;

/** The first line of the core's text, cut at a length a notice can show. */
function firstLine(text: string): string {
  const line = text.split('\n').find((part) => part.trim() !== '')?.trim() ?? '';
  return line.length > 100 ? `${line.slice(0, 99)}…` : line;
}

export function describeEngineFailure(error: unknown, choice: EngineSourceChoice): EngineFailure {
  const detail = failureText(error);
  // Not a failure of the engine: the workspace waits for the user's trust and says so itself.
  if (detail === untrustedWorkspaceText) return { summary: detail, detail, sourceFix: false };
  const missing = NOT_FOUND.test(detail);
  const custom = choice.source === 'custom';
  if (missing && custom) {
    const path = choice.customPath.trim();
    return {
      summary: path ? `找不到自定义 OpenCode 引擎：${path}。可在“高级”中改用内置或 PATH。` : '尚未选择自定义 OpenCode 引擎。可在“高级”中改用内置或 PATH。',
      detail,
      sourceFix: true,
    };
  }
  if (missing) {
    const where = choice.source === 'path' ? 'PATH 中没有 OpenCode。' : '找不到内置 OpenCode 引擎。';
    return { summary: `${where}可在“高级”中更换引擎来源。`, detail, sourceFix: true };
  }
  return { summary: `引擎无法启动：${firstLine(detail)}`, detail, sourceFix: false };
}
