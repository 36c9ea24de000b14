// What the empty page's template panel does: prepare (materialise) the
// template sessions through the Tarnwell server, and run a starter. Written
// over small seams so the rules are tested without React or a server.
import { errorMessageText } from '@/lib/redact';
import { firstLoadTemplateSessionId, materializedTemplateSessionMap, type WorkspaceBlueprint } from './blueprint';
import { materializeToastText } from './template-texts';

export interface MaterializeAnswer {
  created?: number;
  existing?: number;
  openSessionId?: string | null;
}

export interface TemplateActionDeps {
  hasConnection: () => boolean;
  blueprint: () => WorkspaceBlueprint | null;
  /** Materialises on the workspace's server scope; null when the workspace has none. */
  materializeOnServer: () => Promise<MaterializeAnswer | null>;
  invalidateAfterMaterialize: () => Promise<void>;
  openSession: (sessionId: string) => void;
  createSession: () => Promise<string | null>;
  setComposerPrompt: (text: string) => void;
  isBusy: () => boolean;
  setBusy: (busy: boolean) => void;
  toast: { success: (text: string) => void; error: (text: string) => void; message: (text: string) => void };
}

export const NO_SCOPE_TEXT = '当前工作区还没有绑定到 Corvina 工作区作用域。';

const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function createTemplateActions(deps: TemplateActionDeps) {
  async function materialize({ quiet = false, navigate = true }: { quiet?: boolean; navigate?: boolean } = {}): Promise<string | null> {
    if (!deps.hasConnection() || !deps.blueprint()?.sessions?.length || deps.isBusy()) return null;
    deps.setBusy(true);
    try {
      const answer = await deps.materializeOnServer();
      if (!answer) {
        if (!quiet) deps.toast.error(NO_SCOPE_TEXT);
        return null;
      }
      await deps.invalidateAfterMaterialize();
      if (!quiet) deps.toast.success(materializeToastText(count(answer.created), count(answer.existing)));
      const open = typeof answer.openSessionId === 'string' && answer.openSessionId.trim() ? answer.openSessionId.trim() : null;
      if (open && navigate) deps.openSession(open);
      return open;
    } catch (error) {
      deps.toast.error(errorMessageText(error) || '模板会话准备失败。');
      return null;
    } finally {
      deps.setBusy(false);
    }
  }

  async function runStarter(starterId: string): Promise<void> {
    const blueprint = deps.blueprint();
    const starter = blueprint?.emptyState?.starters?.find((item) => item.id === starterId);
    if (!starter) return;
    const title = starter.title?.trim() || 'starter';
    const prompt = starter.prompt?.trim() ?? '';
    if (starter.kind === 'prompt' || (!starter.kind && prompt)) {
      if (!prompt) return void deps.toast.error('这个模板没有定义提示词。');
      deps.setComposerPrompt(prompt);
      return void deps.toast.success(`已将 ${title} 加载到输入框。`);
    }
    if (starter.kind === 'session') {
      if (!deps.hasConnection()) return void deps.toast.error('开始模板会话前请先选择工作区。');
      try {
        const sessionId = await deps.createSession();
        if (!sessionId) return;
        deps.setComposerPrompt(prompt);
        deps.toast.success(`已打开 ${title}。`);
        deps.openSession(sessionId);
      } catch (error) {
        deps.toast.error(errorMessageText(error));
      }
      return;
    }
    if (starter.kind === 'action' && starter.action === 'connect-openai') {
      return void deps.toast.message('当前版本默认使用内置模型，无需单独连接模型服务。');
    }
    const firstLoad = firstLoadTemplateSessionId(blueprint);
    const ready = firstLoad ? materializedTemplateSessionMap(blueprint).get(firstLoad) : undefined;
    if (ready) {
      deps.toast.success(`已打开 ${title}。`);
      return void deps.openSession(ready);
    }
    const opened = await materialize({ quiet: true, navigate: true });
    if (opened) deps.toast.success(`已准备 ${title}。`);
    else deps.toast.error('这个模板暂时无法准备。');
  }

  return { materialize, runStarter };
}
