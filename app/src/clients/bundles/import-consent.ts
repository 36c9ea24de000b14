// Imports a bundle or a workspace export through the Tarnwell server, which
// alone decides what the user must agree to: it compares the configuration
// OpenCode will read after the import with the one before and refuses
// (409 import_requires_consent) until every item it names is in the
// payload's trust list. The user is asked with exactly those items; declined,
// nothing is written.
import { TarnwellServerError } from '../server/request';

export interface SkippedImportFile {
  path: string;
  reason: string;
}

export interface ImportConsentRequest {
  /** What OpenCode would run, read or send, one line each, as the server wrote them. */
  items: string[];
  /** Files the import never writes (those OpenCode's installer reads). */
  skipped: SkippedImportFile[];
}

export type ImportOutcome = { imported: true; skipped: SkippedImportFile[] } | { imported: false };

interface ImportClient {
  importWorkspace(workspaceId: string, payload: Record<string, unknown>): Promise<unknown>;
}

const isRecord = (value: unknown): value is Record<string, unknown> => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

function skippedOf(value: unknown): SkippedImportFile[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) =>
    isRecord(entry) && typeof entry.path === 'string' ? [{ path: entry.path, reason: typeof entry.reason === 'string' ? entry.reason : '' }] : [],
  );
}

/** The server's request for consent, or null for any other failure. */
export function importConsentFromError(error: unknown): ImportConsentRequest | null {
  if (!(error instanceof TarnwellServerError) || error.code !== 'import_requires_consent' || !isRecord(error.details)) return null;
  const items = Array.isArray(error.details.items) ? error.details.items.filter((item): item is string => typeof item === 'string') : [];
  return items.length ? { items, skipped: skippedOf(error.details.skipped) } : null;
}

// The workspace may change between the question and the answer; the server then names new items.
const MAX_QUESTIONS = 3;

export async function importWithConsent(
  client: ImportClient,
  workspaceId: string,
  payload: Record<string, unknown>,
  ask: (request: ImportConsentRequest) => Promise<boolean>,
  agreed: readonly string[] = [],
): Promise<ImportOutcome> {
  const { trust: _ignored, ...base } = payload;
  // What the user already agreed to (in a preview); the server asks again for anything else.
  let trust = [...agreed];
  for (let question = 0; ; question++) {
    try {
      const answer = await client.importWorkspace(workspaceId, trust.length ? { ...base, trust } : base);
      const imported = isRecord(answer) && isRecord(answer.imported) ? answer.imported : {};
      return { imported: true, skipped: skippedOf(imported.skipped) };
    } catch (error) {
      const request = importConsentFromError(error);
      if (!request || question >= MAX_QUESTIONS) throw error;
      if (!(await ask(request))) return { imported: false };
      trust = request.items;
    }
  }
}

/** What importing `payload` would ask and leave out, written nowhere. */
export async function checkImport(client: ImportClient, workspaceId: string, payload: Record<string, unknown>): Promise<ImportConsentRequest> {
  const { trust: _ignored, ...base } = payload;
  const answer = await client.importWorkspace(workspaceId, { ...base, check: true });
  const check = isRecord(answer) && isRecord(answer.check) ? answer.check : {};
  const items = Array.isArray(check.consent) ? check.consent.filter((item): item is string => typeof item === 'string') : [];
  return { items, skipped: skippedOf(check.skipped) };
}

/** "未导入 a、b（OpenCode 的安装程序会读取它们）。", or empty. */
export function skippedFilesText(skipped: SkippedImportFile[]): string {
  if (!skipped.length) return '';
  return `未导入 ${skipped.map((file) => file.path).join('、')}（OpenCode 安装依赖时会读取它们）。`;
}
