import { useStore } from '@tanstack/react-store';
import { useMemo } from 'react';

import { defaultModelRef, describeVariantControl, formatModelRef, modelOptions, parseModelRef, validVariantFor, type ModelRef } from '@/clients/prompts/models';
import { appActions, appStore, composerControlsFor } from '@/core/store';
import { rememberedAgentFor } from '@/lib/agent-memory';
import type { ComposerData } from './use-composer-data';

export const DEFAULT_VARIANT_VALUE = '__default__';

/**
 * The agent, model and reasoning level the composer sends with, per session
 * (the draft controls without one), and the actions that change them.
 */
export function useComposerControls(sessionId: string | null, workspaceId: string | null, data: ComposerData) {
  const stored = useStore(appStore, (s) => composerControlsFor(s.composer, sessionId));
  const { config, providers, agents, agentsLoaded } = data;
  const options = useMemo(() => modelOptions(providers?.all), [providers]);

  const model = useMemo<ModelRef | null>(() => {
    const parsed = parseModelRef(stored.modelRef);
    if (parsed && (!providers || options.some((option) => option.value === formatModelRef(parsed)))) return parsed;
    return defaultModelRef(config, providers);
  }, [stored.modelRef, providers, options, config]);

  const agent = useMemo<string | null>(() => {
    if (!agentsLoaded) return stored.agent;
    if (stored.agent && agents.some((entry) => entry.name === stored.agent)) return stored.agent;
    const remembered = workspaceId ? rememberedAgentFor(workspaceId, sessionId, agents) : undefined;
    return remembered ?? agents[0]?.name ?? null;
  }, [agentsLoaded, agents, stored.agent, workspaceId, sessionId]);

  const variantControl = useMemo(() => describeVariantControl(providers?.all, model, stored.variant), [providers, model, stored.variant]);
  const variant = validVariantFor(providers?.all, model, stored.variant);

  return {
    model,
    modelOptions: options,
    agent,
    variant,
    variantControl,
    selectModel(ref: ModelRef) {
      appActions.setComposerModelRef(sessionId, formatModelRef(ref));
      appActions.setComposerVariant(sessionId, validVariantFor(providers?.all, ref, stored.variant));
    },
    selectAgent(name: string) {
      appActions.setComposerAgent(sessionId, name);
    },
    selectVariant(value: string) {
      appActions.setComposerVariant(sessionId, value === DEFAULT_VARIANT_VALUE ? null : value);
    },
  };
}
