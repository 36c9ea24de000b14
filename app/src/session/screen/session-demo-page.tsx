// "/session/demo": the message timeline with fixed sample data, for checking
// its rows and cards; its actions only write to a small log.
import { useCallback, useState } from 'react';

import { ChatMessageList } from '@/messages/timeline/chat-message-list';
import { demoAgents, demoEmptyState, demoMessages, demoPermission, demoQuestion, DEMO_SESSION_ID } from '@/session/demo/demo-data';
import { demoLogTexts, pushDemoLog } from '@/session/demo/demo-log';

export function SessionDemoPage() {
  const [log, setLog] = useState<string[]>([]);
  const add = useCallback((entry: string) => setLog((current) => pushDemoLog(current, entry)), []);
  return (
    <section className="flex h-full min-h-0 flex-col" data-testid="session-demo">
      <header className="flex shrink-0 items-center gap-3 border-b border-border px-4 py-3">
        <div className="min-w-0">
          <h1 className="text-base font-semibold">会话组件 Demo</h1>
          <p className="text-xs text-muted-foreground">/session/demo</p>
        </div>
        {log[0] ? (
          <span className="ml-auto truncate rounded-md border border-border px-2 py-1 text-xs" data-testid="session-demo-log">
            {log[0]}
          </span>
        ) : null}
      </header>
      <div className="flex min-h-0 flex-1 flex-col overflow-hidden">
        <ChatMessageList
          messages={demoMessages}
          sessionId={DEMO_SESSION_ID}
          agents={demoAgents}
          activePermission={demoPermission}
          activeQuestion={demoQuestion}
          emptyState={demoEmptyState}
          showThinking
          workspaceConfig={null}
          onApprovePermissionForSession={(id) => add(demoLogTexts.approveForSession(id))}
          onApprovePermissionOnce={(id) => add(demoLogTexts.approveOnce(id))}
          onRejectPermission={(id) => add(demoLogTexts.reject(id))}
          onRejectQuestion={() => add(demoLogTexts.skipQuestion())}
          onReplyQuestion={(answers) => add(demoLogTexts.reply(answers))}
          onRetryAssistantMessage={(id) => add(demoLogTexts.retry(id))}
        />
      </div>
    </section>
  );
}
