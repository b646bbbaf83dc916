// The provider catalog, the language list and the model list offered by the
// app's own translation service. A provider that speaks the chat-completions
// API is one entry in `CATALOG`: the selector, the stored settings, the key
// store, the requests and the host's configuration all follow it. Its API
// root and key page here are defaults: the configuration file (apiRoots,
// keyPages) overrides them per id. The built-in key comes from the host,
// never from here; the custom provider's root is the user's own setting.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { ConfigValues } from '../host/contract';
import type { Services } from '../host/services';
import { log } from './log';

export interface ModelInfo {
  id: string;
  name: string;
  free: boolean;
}

interface ProviderEntry {
  name: string;
  /** Its name in brackets after a model of the app's service that it serves. */
  shortName: string;
  defaultModel: string;
  models: readonly ModelInfo[];
  /** Default API root, no trailing slash; "" for the custom provider (a setting). */
  apiRoot: string;
  /** Where the user gets a key ("Get API Key →"); absent: no link. */
  keyPage?: string;
  /** Placeholder of the empty key field; null where no key field is shown. */
  keyHint: string | null;
  /** Requests use the app's shared key instead of the user's. */
  builtin: boolean;
  /** A request may go without a key (local servers usually want none). */
  keyOptional?: boolean;
  /** Offers models without charge ("✓ Free tier"). */
  freeTier: boolean;
  /** A listed model whose id ends so is free of charge. */
  freeModelSuffix?: string;
  /** Requests name the app: its address (HTTP-Referer) and its name (X-Title). */
  namesTheApp?: boolean;
  /** Translates on this computer (Apertium): no key, no network, no language model. */
  offline?: boolean;
}

// Catalog order: the provider selector and the settings loader walk it.
const CATALOG = {
  builtin: {
    name: '✨ Free (Built-in)',
    shortName: 'Built-in',
    defaultModel: 'llama-3.3-70b-versatile',
    models: [
      { id: 'llama-3.3-70b-versatile', name: 'Llama 3.3 70B', free: true },
      { id: 'llama-3.1-8b-instant', name: 'Llama 3.1 8B (Fast)', free: true },
    ],
    apiRoot: 'https://api.groq.com/openai/v1',
    keyHint: null,
    builtin: true,
    freeTier: true,
  },
  openai: {
    name: 'OpenAI',
    shortName: 'OpenAI',
    defaultModel: 'gpt-4o-mini',
    models: [
      { id: 'gpt-4o-mini', name: 'GPT-4o Mini', free: false },
      { id: 'gpt-4o', name: 'GPT-4o', free: false },
      { id: 'gpt-4-turbo', name: 'GPT-4 Turbo', free: false },
    ],
    apiRoot: 'https://api.openai.com/v1',
    keyPage: 'https://platform.openai.com/api-keys',
    keyHint: 'sk-...',
    builtin: false,
    freeTier: false,
  },
  openrouter: {
    name: 'OpenRouter (Free)',
    shortName: 'OpenRouter',
    defaultModel: 'meta-llama/llama-3.3-70b-instruct:free',
    models: [
      { id: 'meta-llama/llama-3.3-70b-instruct:free', name: 'Llama 3.3 70B', free: true },
      { id: 'deepseek/deepseek-r1-0528:free', name: 'DeepSeek R1', free: true },
      { id: 'qwen/qwen3-235b-a22b:free', name: 'Qwen3 235B', free: true },
      { id: 'google/gemma-3-27b-it:free', name: 'Gemma 3 27B', free: true },
      { id: 'mistralai/mistral-small-3.1-24b-instruct:free', name: 'Mistral Small 3.1', free: true },
    ],
    apiRoot: 'https://openrouter.ai/api/v1',
    keyPage: 'https://openrouter.ai/keys',
    keyHint: 'sk-or-...',
    builtin: false,
    freeTier: true,
    freeModelSuffix: ':free',
    namesTheApp: true,
  },
  groq: {
    name: 'Groq (Free & Fast)',
    shortName: 'Groq',
    defaultModel: 'llama-3.3-70b-versatile',
    models: [
      { id: 'llama-3.3-70b-versatile', name: 'Llama 3.3 70B', free: true },
      { id: 'llama-3.1-8b-instant', name: 'Llama 3.1 8B (Fast)', free: true },
      { id: 'mixtral-8x7b-32768', name: 'Mixtral 8x7B', free: true },
    ],
    apiRoot: 'https://api.groq.com/openai/v1',
    keyPage: 'https://console.groq.com/keys',
    keyHint: 'gsk_...',
    builtin: false,
    freeTier: true,
  },
  gemini: {
    name: 'Google Gemini',
    shortName: 'Gemini',
    defaultModel: 'gemini-2.0-flash',
    models: [
      { id: 'gemini-2.0-flash', name: 'Gemini 2.0 Flash', free: true },
      { id: 'gemini-2.0-flash-lite', name: 'Gemini 2.0 Flash Lite', free: true },
      { id: 'gemini-1.5-flash', name: 'Gemini 1.5 Flash', free: true },
      { id: 'gemini-1.5-pro', name: 'Gemini 1.5 Pro', free: false },
    ],
    apiRoot: 'https://generativelanguage.googleapis.com/v1beta/openai',
    keyPage: 'https://aistudio.google.com/apikey',
    keyHint: 'AIza...',
    builtin: false,
    freeTier: true,
  },
  // Any server that speaks the chat-completions API: the root, the model and
  // the shown name are settings (customBaseUrl, customModel, customName).
  custom: {
    name: 'Custom (OpenAI-compatible)',
    shortName: 'Custom',
    defaultModel: '',
    models: [],
    apiRoot: '',
    keyHint: 'optional',
    builtin: false,
    keyOptional: true,
    freeTier: true,
  },
  // Apertium's rule-based pairs, run by the host: the language pairs are the
  // installed modes (./offline.ts), there is no model and no key.
  offline: {
    name: 'Offline (Apertium)',
    shortName: 'Offline',
    defaultModel: '',
    models: [],
    apiRoot: '',
    keyHint: null,
    builtin: false,
    freeTier: true,
    offline: true,
  },
} satisfies Record<string, ProviderEntry>;

/** A provider's id: its account in the key store and the stored "provider" setting. */
export type ProviderId = keyof typeof CATALOG;

/** The providers whose API root comes from the configuration (all but the custom and the offline one). */
export type ConfiguredProviderId = Exclude<ProviderId, 'custom' | 'offline'>;

export interface ProviderInfo extends ProviderEntry {
  id: ProviderId;
}

/** Catalog order: the provider selector and the settings loader walk it. */
export const PROVIDER_IDS = Object.keys(CATALOG) as readonly ProviderId[];

export const ProviderCatalog: Readonly<Record<ProviderId, ProviderInfo>> = Object.fromEntries(
  PROVIDER_IDS.map((id): [ProviderId, ProviderInfo] => [id, { id, ...CATALOG[id] }]),
) as Record<ProviderId, ProviderInfo>;

/** The providers that take the user's own key, in catalog order. */
export const OWN_KEY_PROVIDER_IDS: readonly ProviderId[] = PROVIDER_IDS.filter(
  (id) => !ProviderCatalog[id].builtin && !ProviderCatalog[id].keyOptional && !isOffline(id),
);

/** The providers whose keys the credential store may hold: all but the offline one. */
export const KEY_STORE_IDS: readonly ProviderId[] = PROVIDER_IDS.filter((id) => !isOffline(id));

/** Whether the provider translates on this computer, without a key or a network. */
export function isOffline(id: string): boolean {
  return providerInfo(id)?.offline === true;
}

/** Whether flows with this provider need a key of the user's. */
export function needsOwnKey(id: string): boolean {
  const info = providerInfo(id);
  return !!info && !info.builtin && !info.keyOptional && !info.offline;
}

export function isProviderId(id: unknown): id is ProviderId {
  return typeof id === 'string' && Object.hasOwn(CATALOG, id);
}

/** The catalog entry of an id, or undefined for an id outside the catalog. */
export function providerInfo(id: string): ProviderInfo | undefined {
  return isProviderId(id) ? ProviderCatalog[id] : undefined;
}

/** A configured provider's API root: the configuration's, else the catalog's. */
export function apiRootOf(config: Pick<ConfigValues, 'apiRoots'>, id: ConfiguredProviderId): string {
  return config.apiRoots[id] ?? ProviderCatalog[id].apiRoot;
}

/** Where to get a key for the provider: the configuration's page, else the catalog's; undefined for none. */
export function keyPageOf(config: Pick<ConfigValues, 'keyPages'>, id: ProviderId): string | undefined {
  return (id === 'custom' || id === 'offline' ? undefined : config.keyPages?.[id]) ?? ProviderCatalog[id].keyPage;
}

export type LanguageCode =
  | 'auto'
  | 'id'
  | 'en'
  | 'zh'
  | 'ja'
  | 'ko'
  | 'es'
  | 'fr'
  | 'de'
  | 'ru'
  | 'ar'
  | 'pt'
  | 'it'
  | 'nl'
  | 'pl'
  | 'tr'
  | 'vi'
  | 'th'
  | 'hi'
  | 'bn'
  | 'ms'
  | 'tl'
  | 'uk'
  | 'cs'
  | 'sk'
  | 'sv'
  | 'da'
  | 'no'
  | 'fi'
  | 'el'
  | 'he'
  | 'fa'
  | 'ur'
  | 'hu'
  | 'ro'
  | 'bg'
  | 'hr'
  | 'sr'
  | 'sl'
  | 'lt'
  | 'lv'
  | 'et'
  | 'ca'
  | 'sw'
  | 'ta'
  | 'te'
  | 'zh-TW';

export interface LanguageInfo {
  code: LanguageCode;
  name: string;
}

/**
 * Source selector offers all; the target selector all but "auto". The first
 * twelve keep their place (stored codes and menus people know); the rest follow.
 */
export const LanguageList: readonly LanguageInfo[] = [
  { code: 'auto', name: 'Auto-detect' },
  { code: 'id', name: 'Indonesian' },
  { code: 'en', name: 'English' },
  { code: 'zh', name: 'Chinese' },
  { code: 'ja', name: 'Japanese' },
  { code: 'ko', name: 'Korean' },
  { code: 'es', name: 'Spanish' },
  { code: 'fr', name: 'French' },
  { code: 'de', name: 'German' },
  { code: 'ru', name: 'Russian' },
  { code: 'ar', name: 'Arabic' },
  { code: 'pt', name: 'Portuguese' },
  { code: 'it', name: 'Italian' },
  { code: 'nl', name: 'Dutch' },
  { code: 'pl', name: 'Polish' },
  { code: 'tr', name: 'Turkish' },
  { code: 'vi', name: 'Vietnamese' },
  { code: 'th', name: 'Thai' },
  { code: 'hi', name: 'Hindi' },
  { code: 'bn', name: 'Bengali' },
  { code: 'ms', name: 'Malay' },
  { code: 'tl', name: 'Filipino' },
  { code: 'uk', name: 'Ukrainian' },
  { code: 'cs', name: 'Czech' },
  { code: 'sk', name: 'Slovak' },
  { code: 'sv', name: 'Swedish' },
  { code: 'da', name: 'Danish' },
  { code: 'no', name: 'Norwegian' },
  { code: 'fi', name: 'Finnish' },
  { code: 'el', name: 'Greek' },
  { code: 'he', name: 'Hebrew' },
  { code: 'fa', name: 'Persian' },
  { code: 'ur', name: 'Urdu' },
  { code: 'hu', name: 'Hungarian' },
  { code: 'ro', name: 'Romanian' },
  { code: 'bg', name: 'Bulgarian' },
  { code: 'hr', name: 'Croatian' },
  { code: 'sr', name: 'Serbian' },
  { code: 'sl', name: 'Slovenian' },
  { code: 'lt', name: 'Lithuanian' },
  { code: 'lv', name: 'Latvian' },
  { code: 'et', name: 'Estonian' },
  { code: 'ca', name: 'Catalan' },
  { code: 'sw', name: 'Swahili' },
  { code: 'ta', name: 'Tamil' },
  { code: 'te', name: 'Telugu' },
  { code: 'zh-TW', name: 'Chinese (Traditional)' },
];

/** The language's name, or the code itself when the list lacks it. */
export function languageName(code: string): string {
  return LanguageList.find((l) => l.code === code)?.name ?? code;
}

export interface ServerModel {
  id: string;
  name: string;
  provider: string;
}

export interface ServerModelsState {
  models: ServerModel[];
  available: boolean;
}

export type ServerModelsStore = StoreApi<ServerModelsState>;

/** None until the service has answered. */
export const createServerModels = (): ServerModelsStore => createStore<ServerModelsState>()(() => ({ models: [], available: false }));

function isServerModel(m: unknown): m is ServerModel {
  if (!m || typeof m !== 'object') return false;
  const r = m as Record<string, unknown>;
  return typeof r.id === 'string' && typeof r.name === 'string' && typeof r.provider === 'string';
}

/**
 * Asks the app's own translation service which models it offers. Fails quietly:
 * the model selector then shows the catalog's models.
 */
export async function fetchServerModels(
  services: Pick<Services, 'config' | 'httpRequest'>,
  serverModels: ServerModelsStore,
): Promise<void> {
  try {
    const { apiUrl } = await services.config();
    if (!apiUrl) throw new Error('no service address configured');
    const response = await services.httpRequest({
      method: 'GET',
      url: `${apiUrl}/translate/status`,
      headers: { 'Content-Type': 'application/json' },
    });
    if (response.status < 200 || response.status > 299) return;
    const body = JSON.parse(response.body) as unknown;
    if (!body || typeof body !== 'object') throw new Error('unexpected answer');
    const { fallbackEnabled, models } = body as { fallbackEnabled?: unknown; models?: unknown };
    if (typeof fallbackEnabled !== 'boolean' || !Array.isArray(models) || !models.every(isServerModel)) {
      throw new Error('unexpected answer');
    }
    if (fallbackEnabled && models.length > 0) {
      serverModels.setState({ models: models.map(({ id, name, provider }) => ({ id, name, provider })), available: true });
    }
  } catch {
    log('[ServerModels] Server not available');
  }
}
