// OpenCode's answer about a configuration file it cannot read as JSON(C)
// (`ConfigJsonError`) carries the whole file after substitution, so values
// read through {file:…} and {env:…} too. The user is shown which file, where
// and why in Chinese; the file's text never reaches the screen.

const REASONS: Record<string, string> = {
  InvalidSymbol: '无效的符号',
  InvalidNumberFormat: '数字格式无效',
  PropertyNameExpected: '缺少属性名',
  ValueExpected: '缺少值',
  ColonExpected: '缺少冒号',
  CommaExpected: '缺少逗号',
  CloseBraceExpected: '缺少右花括号 }',
  CloseBracketExpected: '缺少右方括号 ]',
  EndOfFileExpected: '文件应在此处结束',
  InvalidCommentToken: '注释无效',
  UnexpectedEndOfComment: '注释没有结束',
  UnexpectedEndOfString: '字符串没有结束',
  UnexpectedEndOfNumber: '数字没有结束',
  InvalidUnicode: 'Unicode 转义无效',
  InvalidEscapeCharacter: '转义字符无效',
  InvalidCharacter: '字符无效',
};

export interface ConfigSyntaxProblem {
  path: string;
  /** The first problem OpenCode names, 1-based, when it names one. */
  line: number | null;
  column: number | null;
  reason: string;
}

const JSONC_INPUT = '--- JSONC Input ---';
const ERROR_LINE = /^([A-Za-z]+) at line (\d+), column (\d+)\s*$/m;
const CLI_PATH = /Config file at (.+?) is not valid JSON\(C\)/;

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

function problemOf(path: string, message: string): ConfigSyntaxProblem {
  // Only the part after the input names problems; the input is the file.
  const errors = message.includes('--- Errors ---') ? message.slice(message.indexOf('--- Errors ---')) : '';
  const first = ERROR_LINE.exec(errors);
  if (!first) return { path, line: null, column: null, reason: '语法错误' };
  return { path, line: Number(first[2]), column: Number(first[3]), reason: REASONS[first[1]] ?? '语法错误' };
}

function fromRecord(value: Record<string, unknown>): ConfigSyntaxProblem | null {
  if (value.name === 'ConfigJsonError' && isRecord(value.data)) {
    const path = typeof value.data.path === 'string' ? value.data.path : '';
    return problemOf(path, typeof value.data.message === 'string' ? value.data.message : '');
  }
  for (const key of ['error', 'data', 'cause'] as const) {
    const nested = value[key];
    if (isRecord(nested)) {
      const found = fromRecord(nested);
      if (found) return found;
    }
  }
  return null;
}

function fromText(text: string): ConfigSyntaxProblem | null {
  if (!text.includes('ConfigJsonError') && !text.includes(JSONC_INPUT)) return null;
  const start = text.indexOf('{');
  if (start >= 0) {
    try {
      const parsed: unknown = JSON.parse(text.slice(start, text.lastIndexOf('}') + 1));
      const found = isRecord(parsed) ? fromRecord(parsed) : null;
      if (found) return found;
    } catch {
      // Not the engine's JSON answer; read the text as the command line prints it.
    }
  }
  if (!text.includes(JSONC_INPUT)) return null;
  return problemOf(CLI_PATH.exec(text)?.[1] ?? '', text);
}

/** The problem of a configuration file OpenCode could not read, from its error answer or text; null for any other error. */
export function configSyntaxProblem(error: unknown): ConfigSyntaxProblem | null {
  if (typeof error === 'string') return fromText(error);
  if (error instanceof Error) return fromText(error.message) ?? (isRecord(error) ? fromRecord(error) : null);
  return isRecord(error) ? fromRecord(error) : null;
}

/** What the user reads about such an error; null for any other error. */
export function configSyntaxErrorText(error: unknown): string | null {
  const problem = configSyntaxProblem(error);
  if (!problem) return null;
  const file = problem.path || '配置文件';
  const place = problem.line !== null ? `第 ${problem.line} 行第 ${problem.column} 列，` : '';
  return `OpenCode 无法读取配置文件 ${file}：${place}${problem.reason}。`;
}
