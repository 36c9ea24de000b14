// Model choice and reasoning-level helpers of the composer.

export interface ModelRef {
  providerID: string;
  modelID: string;
}

export interface ProviderModel {
  id?: string;
  name?: string;
  variants?: Record<string, unknown> | null;
  reasoning?: boolean;
  capabilities?: { reasoning?: boolean; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface ProviderInfo {
  id: string;
  name?: string;
  models?: Record<string, ProviderModel>;
  [key: string]: unknown;
}

export interface ProviderState {
  all: ProviderInfo[];
  connected: string[];
  default: Record<string, string>;
}

export const reasoningVariantOrder = ['none', 'minimal', 'low', 'medium', 'high', 'xhigh', 'max'] as const;
const PROVIDER_ORDER = ['opencode', 'openai', 'anthropic'];
const PROVIDER_LABELS: Record<string, string> = {
  opencode: 'OpenCode',
  openai: 'OpenAI',
  anthropic: 'Anthropic',
  google: 'Google',
  openrouter: 'OpenRouter',
};

export function parseModelRef(value: unknown): ModelRef | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  const slash = text.indexOf('/');
  if (slash <= 0 || slash === text.length - 1) return null;
  return { providerID: text.slice(0, slash), modelID: text.slice(slash + 1) };
}

export const formatModelRef = (ref: ModelRef): string => `${ref.providerID}/${ref.modelID}`;

const NO_VARIANT = new Set(['', 'balance', 'balanced', 'default', 'provider-default']);

export function normalizeVariant(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim().toLowerCase();
  return NO_VARIANT.has(text) ? null : text;
}

const levelIndex = (name: string) => (reasoningVariantOrder as readonly string[]).indexOf(name);

/** A model's variant names, normalised, unique, known levels first in order, the rest alphabetically. */
export function modelVariants(model: ProviderModel | null | undefined): string[] {
  const names = new Set<string>();
  for (const key of Object.keys(model?.variants ?? {})) {
    const name = normalizeVariant(key);
    if (name) names.add(name);
  }
  return [...names].sort((a, b) => {
    const [x, y] = [levelIndex(a), levelIndex(b)];
    if (x >= 0 && y >= 0) return x - y;
    if (x >= 0) return -1;
    if (y >= 0) return 1;
    return a < b ? -1 : a > b ? 1 : 0;
  });
}

export const isReasoningModel = (model: ProviderModel | null | undefined) => Boolean(model?.reasoning || model?.capabilities?.reasoning);

export function findModel(providers: readonly ProviderInfo[] | null | undefined, ref: ModelRef | null | undefined): ProviderModel | null {
  if (!ref) return null;
  const provider = providers?.find((item) => item.id === ref.providerID);
  return provider?.models?.[ref.modelID] ?? null;
}

export function validVariantFor(providers: readonly ProviderInfo[] | null | undefined, ref: ModelRef | null | undefined, variant: unknown): string | null {
  const normalized = normalizeVariant(variant);
  if (!normalized) return null;
  const model = findModel(providers, ref);
  if (!ref || !model) return normalized;
  return modelVariants(model).includes(normalized) ? normalized : null;
}

/** The reasoning_effort a codex model is sent in place of a variant. */
export function codexReasoningEffort(modelId: string | null | undefined, variant: string | null | undefined): string | undefined {
  if (!modelId || !/codex/i.test(modelId)) return undefined;
  const level = normalizeVariant(variant);
  if (!level || level === 'none') return undefined;
  if (level === 'minimal') return 'low';
  if (level === 'xhigh' || level === 'max') return 'high';
  if (level === 'low' || level === 'medium' || level === 'high') return level;
  return undefined;
}

export function titleCase(text: string): string {
  if (PROVIDER_LABELS[text]) return PROVIDER_LABELS[text];
  return text
    .replace(/[_-]+/g, ' ')
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => (/\d/.test(word) || word.length <= 3 ? word.toUpperCase() : word.charAt(0).toUpperCase() + word.slice(1)))
    .join(' ');
}

function variantLabel(level: string, providerID: string): string {
  switch (level) {
    case 'none':
      return 'Fast';
    case 'minimal':
      return 'Quick';
    case 'low':
      return 'Light';
    case 'medium':
      return 'Balanced';
    case 'high':
      return providerID === 'anthropic' ? 'Extended' : 'Deep';
    case 'xhigh':
    case 'max':
      return 'Maximum';
    default:
      return titleCase(level);
  }
}

function variantDescription(level: string, providerID: string): string {
  switch (level) {
    case 'none':
      return 'Favor speed with the lightest reasoning path.';
    case 'minimal':
      return 'Use a very small amount of reasoning.';
    case 'low':
      return providerID === 'google' ? 'Use a lighter reasoning budget for quicker responses.' : 'Use a lighter reasoning pass before answering.';
    case 'medium':
      return 'Balance speed and reasoning depth.';
    case 'high':
      return providerID === 'anthropic' ? 'Use the standard extended-thinking budget.' : 'Spend more time reasoning before answering.';
    case 'xhigh':
    case 'max':
      return providerID === 'anthropic' ? 'Use the largest extended-thinking budget available.' : "Use the provider's deepest reasoning profile.";
    default:
      return `Use the ${variantLabel(level, providerID).toLowerCase()} profile.`;
  }
}

export interface VariantOption {
  value: string | null;
  label: string;
  description: string;
}

export function variantOptions(model: ProviderModel | null | undefined, providerID: string): VariantOption[] {
  const variants = modelVariants(model);
  if (variants.length === 0) return [];
  return [
    { value: null, label: 'Provider default', description: "Use the provider's default reasoning behavior." },
    ...variants.map((level) => ({ value: level, label: variantLabel(level, providerID), description: variantDescription(level, providerID) })),
  ];
}

export interface VariantControl {
  title: string;
  label: string;
  description: string;
  options: VariantOption[];
  adjustable: boolean;
  visible: boolean;
}

export function describeVariantControl(
  providers: readonly ProviderInfo[] | null | undefined,
  ref: ModelRef | null | undefined,
  variant: unknown,
): VariantControl {
  const model = findModel(providers, ref);
  if (!ref || !model) {
    const level = normalizeVariant(variant);
    return {
      title: 'Model behavior',
      label: level ? variantLabel(level, ref?.providerID ?? '') : 'Provider default',
      description: 'Choose how this model reasons when running the current session.',
      options: [],
      adjustable: false,
      visible: Boolean(level),
    };
  }
  const options = variantOptions(model, ref.providerID);
  const chosen = validVariantFor(providers, ref, variant);
  const selected = options.find((option) => option.value === chosen) ?? options[0];
  const reasoning = isReasoningModel(model);
  const variants = modelVariants(model);
  let title: string;
  if (variants.length > 0) {
    const offersEffort = variants.some((level) => ['none', 'minimal', 'low', 'medium', 'high', 'xhigh'].includes(level));
    if (ref.providerID === 'anthropic') title = 'Extended thinking';
    else if (ref.providerID === 'google') title = 'Reasoning budget';
    else if (ref.providerID === 'openai' || ref.providerID === 'opencode' || offersEffort) title = 'Reasoning effort';
    else title = 'Model behavior';
  } else {
    title = reasoning ? 'Built-in reasoning' : 'Standard generation';
  }
  return {
    title,
    label: selected?.label ?? (reasoning ? 'Built in' : 'Standard'),
    description:
      selected?.description ??
      (reasoning ? 'This model chooses its own reasoning path and does not expose manual profiles here.' : 'This model does not expose extra reasoning controls.'),
    options,
    adjustable: options.length > 0,
    visible: options.length > 0 || reasoning,
  };
}

/** Providers in display order: known ones first, then by name (else id). */
export function sortProviders(providers: readonly ProviderInfo[]): ProviderInfo[] {
  const rank = (provider: ProviderInfo) => {
    const index = PROVIDER_ORDER.indexOf(provider.id);
    return index < 0 ? PROVIDER_ORDER.length : index;
  };
  return [...providers].sort((a, b) => rank(a) - rank(b) || (a.name || a.id).localeCompare(b.name || b.id));
}

export interface ModelOption {
  ref: ModelRef;
  value: string;
  providerID: string;
  modelID: string;
  providerLabel: string;
  modelLabel: string;
  label: string;
}

export function modelOptions(providers: readonly ProviderInfo[] | null | undefined): ModelOption[] {
  const options: ModelOption[] = [];
  for (const provider of sortProviders(providers ?? [])) {
    const providerLabel = provider.name || titleCase(provider.id);
    for (const [modelID, model] of Object.entries(provider.models ?? {})) {
      const modelLabel = model?.name || titleCase(modelID);
      const ref = { providerID: provider.id, modelID };
      options.push({ ref, value: formatModelRef(ref), providerID: provider.id, modelID, providerLabel, modelLabel, label: `${providerLabel} · ${modelLabel}` });
    }
  }
  return options;
}

/** The configured model, else a provider's default model, else the first model of the first provider. */
export function defaultModelRef(config: { model?: unknown } | null | undefined, state: ProviderState | null | undefined): ModelRef | null {
  const configured = parseModelRef(config?.model);
  if (configured) return configured;
  const providers = state?.all ?? [];
  if (providers.length === 0) return null;
  for (const provider of providers) {
    const modelID = state?.default?.[provider.id];
    if (modelID && provider.models?.[modelID]) return { providerID: provider.id, modelID };
  }
  for (const provider of sortProviders(providers)) {
    const first = Object.keys(provider.models ?? {})[0];
    if (first) return { providerID: provider.id, modelID: first };
  }
  return null;
}
