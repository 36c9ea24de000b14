// The providers a workspace offers: OpenCode's provider list (or, from servers
// without it, the configured providers), less the disabled ones.
import { unwrapSdkResult, type OpencodeApiClient } from '../opencode/client';
import type { ProviderInfo, ProviderState } from '../prompts/models';

type Client = Pick<OpencodeApiClient, 'config' | 'provider'>;

function disabledSet(config: unknown): Set<string> {
  const list = (config as { disabled_providers?: unknown } | null)?.disabled_providers;
  if (!Array.isArray(list)) return new Set();
  return new Set(list.filter((item): item is string => typeof item === 'string').map((item) => item.trim()).filter(Boolean));
}

export function withoutDisabledProviders(state: ProviderState, disabled: ReadonlySet<string>): ProviderState {
  if (disabled.size === 0) return state;
  return {
    all: state.all.filter((provider) => !disabled.has(provider.id)),
    connected: state.connected.filter((id) => !disabled.has(id)),
    default: Object.fromEntries(Object.entries(state.default).filter(([id]) => !disabled.has(id))),
  };
}

export async function loadProviderList(client: Client, directory: string | null | undefined): Promise<ProviderState> {
  const dir = directory ?? undefined;
  try {
    const answer = unwrapSdkResult(await client.provider.list({ directory: dir })) as Partial<{ all: ProviderInfo[]; connected: string[]; default: Record<string, string> }>;
    return { all: answer.all ?? [], connected: answer.connected ?? [], default: answer.default ?? {} };
  } catch {
    const answer = unwrapSdkResult(await client.config.providers({ directory: dir })) as Partial<{ providers: ProviderInfo[]; default: Record<string, string> }>;
    return { all: answer.providers ?? [], connected: [], default: answer.default ?? {} };
  }
}

/** Provider state from a configuration already read (or a read of it under way), or read here. */
export async function loadProviderState(client: Client, directory: string | null | undefined, config?: unknown): Promise<ProviderState> {
  const [configuration, state] = await Promise.all([
    config !== undefined ? config : client.config.get({ directory: directory ?? undefined }).then(unwrapSdkResult),
    loadProviderList(client, directory),
  ]);
  return withoutDisabledProviders(state, disabledSet(configuration));
}
