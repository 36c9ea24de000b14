// The demo page's action log: newest first, at most four entries.
export const DEMO_LOG_LIMIT = 4;

export const pushDemoLog = (log: readonly string[], entry: string): string[] => [entry, ...log].slice(0, DEMO_LOG_LIMIT);

export const demoLogTexts = {
  approveForSession: (id: string) => `已允许本会话：${id}`,
  approveOnce: (id: string) => `已允许一次：${id}`,
  reject: (id: string) => `已拒绝：${id}`,
  skipQuestion: () => '已跳过问题',
  reply: (answers: readonly (readonly string[])[]) => `已回答：${answers.flat().join(', ')}`,
  retry: (id: string) => `重新生成：${id}`,
};
