import type { WorkspaceInfo } from '@/clients/native/types';
import type { OpencodeSession } from '@/clients/opencode/sessions';
import { sessionListTitle } from '@/lib/session-title';
import { workspaceDisplayName } from '@/workspace/workspace-names';

export type PaletteMode = 'root' | 'sessions';

export interface PaletteActionItem {
  kind: 'action';
  id: string;
  title: string;
  detail: string;
  disabled: boolean;
  meta: string;
  searchText: string;
}

export interface PaletteSessionItem {
  kind: 'session';
  id: string;
  workspaceId: string;
  sessionId: string;
  title: string;
  detail: string;
  searchText: string;
  activeWorkspace: boolean;
  updatedAt: number;
}

export type PaletteItem = PaletteActionItem | PaletteSessionItem;

export interface PaletteActionInput {
  selectedWorkspace: WorkspaceInfo | null;
  hasConnection: boolean;
  activeSession: OpencodeSession | null;
}

export function buildPaletteActions({ selectedWorkspace, hasConnection, activeSession }: PaletteActionInput): PaletteActionItem[] {
  // The search text holds the title itself as well as the listed words, so a
  // query typed as the title reads ("新建会话") finds its action.
  const action = (id: string, title: string, detail: string, disabled: boolean, meta: string, keywords: string): PaletteActionItem => ({
    kind: 'action',
    id,
    title,
    detail,
    disabled,
    meta,
    searchText: `${title} ${keywords}`.toLowerCase(),
  });
  return [
    action(
      'action:new-session',
      '新建会话',
      selectedWorkspace ? `在 ${workspaceDisplayName(selectedWorkspace)} 中开始新会话。` : '请先创建或连接工作区。',
      !hasConnection,
      '创建',
      '新建 会话 session create chat conversation',
    ),
    action('action:rename-session', '重命名当前会话', activeSession ? sessionListTitle(activeSession) : '给当前会话一个更清晰的名称。', !activeSession, '重命名', '重命名 当前 会话 rename session title'),
    action('action:compact-session', '压缩会话', activeSession ? '整理当前会话上下文。' : '当前还没有可压缩的会话。', true, '压缩', '压缩 会话 compact summarize session history'),
    action('action:sessions', '搜索会话', '按会话标题或工作区搜索并跳转。', false, '跳转', '搜索 会话 session search jump workspace'),
    action('action:model', '切换模型', '打开模型与提供方设置。', false, '打开', '切换 模型 model provider settings'),
    action('action:provider', '连接提供方', '打开提供方连接流程。', false, '打开', '连接 提供方 provider auth api key settings'),
  ];
}

export function buildPaletteSessionItems(
  workspaces: readonly WorkspaceInfo[],
  sessionsById: Record<string, OpencodeSession[]>,
  selectedWorkspaceId: string | null,
): PaletteSessionItem[] {
  const items: PaletteSessionItem[] = [];
  for (const workspace of workspaces) {
    const workspaceId = workspace.id?.trim();
    if (!workspaceId) continue;
    const detail = workspaceDisplayName(workspace);
    for (const session of sessionsById[workspace.id] ?? []) {
      const sessionId = session.id?.trim();
      if (!sessionId) continue;
      const title = sessionListTitle(session);
      const slug = typeof session.slug === 'string' ? session.slug.trim() : '';
      items.push({
        kind: 'session',
        id: `session:${workspaceId}:${sessionId}`,
        workspaceId,
        sessionId,
        title,
        detail,
        searchText: [title, detail, slug].join(' ').toLowerCase(),
        activeWorkspace: workspaceId === selectedWorkspaceId,
        updatedAt: session.time?.updated ?? session.time?.created ?? 0,
      });
    }
  }
  // Stable sort: the selected workspace first, then newest first.
  return items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => Number(b.item.activeWorkspace) - Number(a.item.activeWorkspace) || b.item.updatedAt - a.item.updatedAt || a.index - b.index)
    .map(({ item }) => item);
}

export function filterPaletteItems<T extends PaletteItem>(items: readonly T[], query: string): T[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...items];
  return items.filter((item) => item.searchText.includes(needle));
}
