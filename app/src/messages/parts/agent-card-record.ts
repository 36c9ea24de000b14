// The card record of an agent part, filled from the workspace's agent list.
import type { AgentInfo } from '@/clients/prompts/session-actions';
import type { StreamPart } from '@/workspace/events/message-folds';
import { isRecord } from '@/workspace/events/stream-event';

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

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

function modelLabel(model: unknown, variant: unknown): string {
  if (!isRecord(model)) return '';
  const provider = text(model.providerID);
  const id = text(model.modelID);
  if (!provider && !id) return '';
  const extra = text(variant) || text(model.variant);
  return `${provider}/${id}${extra ? ` · ${extra}` : ''}`;
}

function toolRows(permission: unknown): AgentToolRow[] {
  if (!Array.isArray(permission)) return [];
  return permission.flatMap((rule) => {
    if (!isRecord(rule) || !text(rule.permission)) return [];
    const name = text(rule.permission);
    const action = text(rule.action);
    const pattern = text(rule.pattern) || '*';
    return [{ key: `${name}:${pattern}:${action}`, name, description: `${action} · ${pattern}`, schema: { action, pattern }, value: name }];
  });
}

export function agentCardRecord(part: StreamPart, agents: readonly AgentInfo[]): AgentCardRecord {
  const partName = text(part.name);
  const agent = agents.find((item) => text(item.name).toLowerCase() === partName.toLowerCase() && partName !== '');
  const source = isRecord(part.source) ? text(part.source.value) : '';
  return {
    name: text(agent?.name) || partName || 'agent',
    description: text(agent?.description),
    instructions: text(agent?.prompt),
    model: modelLabel(agent?.model, agent?.variant),
    source,
    tools: toolRows(agent?.permission),
  };
}
