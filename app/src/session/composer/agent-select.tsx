import { memo } from 'react';

import type { AgentInfo } from '@/clients/prompts/session-actions';
import { SelectField } from './select-field';

export interface AgentSelectProps {
  agents: AgentInfo[];
  value: string | null;
  loading: boolean;
  disabled: boolean;
  onSelect: (name: string) => void;
}

/** The agent the prompt runs with; shown while one is chosen or the list loads. */
export const AgentSelect = memo(function AgentSelect({ agents, value, loading, disabled, onSelect }: AgentSelectProps) {
  if (!value && !loading) return null;
  return (
    <SelectField aria-label="选择 Agent" value={value ?? ''} disabled={disabled} onChange={(event) => onSelect(event.target.value)}>
      <option value="" disabled hidden>
        Agent
      </option>
      {value && !agents.some((agent) => agent.name === value) ? <option value={value}>{value}</option> : null}
      {agents.map((agent) => (
        <option key={agent.name} value={agent.name}>
          {agent.name}
        </option>
      ))}
    </SelectField>
  );
});
