import type { SessionComposerModel } from './use-session-composer';
import { AddContentMenu } from './add-content-menu';
import { AgentSelect } from './agent-select';
import { ModelPicker } from './model-picker';
import { ReasoningSelect } from './reasoning-select';
import { SendButton } from './send-button';

/** The row under the text: add-content menu, agent, model, reasoning level and the send/stop button. */
export function ComposerToolbar({ composer }: { composer: SessionComposerModel }) {
  const { connection, controls, data, runActive } = composer;
  const connected = Boolean(connection);
  return (
    <div className="flex items-center gap-1 px-2 pb-2">
      <AddContentMenu
        disabled={!connected}
        canClear={composer.canClear}
        onClear={composer.clearAll}
        onAddFiles={composer.openFileChooser}
        onUploadInbox={connected ? composer.openInboxChooser : undefined}
      />
      <AgentSelect
        agents={data.agents}
        value={controls.agent}
        loading={data.agentsLoading}
        disabled={!connected || data.agentsLoading || runActive}
        onSelect={controls.selectAgent}
      />
      <ModelPicker
        options={controls.modelOptions}
        value={controls.model}
        disabled={!connected || data.providersLoading || controls.modelOptions.length === 0}
        onSelect={controls.selectModel}
      />
      <ReasoningSelect control={controls.variantControl} value={controls.variant} disabled={!connected || runActive} onSelect={controls.selectVariant} />
      <div className="flex-1" />
      <SendButton running={runActive} disabled={runActive ? !composer.canStop : !composer.canSend} onStop={composer.stop} />
    </div>
  );
}
