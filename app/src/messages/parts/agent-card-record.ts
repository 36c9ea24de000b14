// The card record of an agent part, filled from the workspace's agent list.
import type { AgentInfo } from '@/clients/prompts/session-actions';
import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord, trimmedText } from '@/workspace/events/stream-event';

export interface AgentToolRow {
  key: string;
  name: string;
  description: string;
  schema: { action: string; pattern: string };
  value: string;
}

export interface AgentCardRecord {
  name: string;
  description: string;
  instructions: string;
  model: string;
  source: string;
  tools: AgentToolRow[];
}

function modelLabel(model: unknown, variant: unknown): string {
  if (!isRecord(model)) return '';
  const provider = trimmedText(model.providerID);
  const id = trimmedText(model.modelID);
  if (!provider && !id) return '';
  const extra = trimmedText(variant) || trimmedText(model.variant);
  return `${provider}/${id}${extra ? ` · ${extra}` : ''}`;
}

function toolRows(permission: unknown): AgentToolRow[] {
  if (!Array.isArray(permission)) return [];
  return permission.flatMap((rule) => {
    if (!isRecord(rule) || !trimmedText(rule.permission)) return [];
    const name = trimmedText(rule.permission);
    const action = trimmedText(rule.action);
    const pattern = trimmedText(rule.pattern) || '*';
    return [{ key: `${name}:${pattern}:${action}`, name, description: `${action} · ${pattern}`, schema: { action, pattern }, value: name }];
  });
}

export function agentCardRecord(part: StreamPart, agents: readonly AgentInfo[]): AgentCardRecord {
  const partName = trimmedText(part.name);
  const agent = agents.find((item) => trimmedText(item.name).toLowerCase() === partName.toLowerCase() && partName !== '');
  const source = isRecord(part.source) ? trimmedText(part.source.value) : '';
  return {
    name: trimmedText(agent?.name) || partName || 'agent',
    description: trimmedText(agent?.description),
    instructions: trimmedText(agent?.prompt),
    model: modelLabel(agent?.model, agent?.variant),
    source,
    tools: toolRows(agent?.permission),
  };
}
