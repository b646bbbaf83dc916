// OpenAI-compatible endpoints that the user names: checking a base URL, the
// model list of GET {base}/models, what an answer that is not the API was, and
// the local servers a fresh install looks for on their usual addresses.
import { HostError, hasHostCode, hostErrorCode } from '../host/bridge';
import type { HttpResponse, Services } from '../host/services';
import { within } from './bounds';
import { messageOf } from './log';

// The host ends a transfer at its time-out; past this much more the page ends it.
const HOST_GRACE_MS = 500;

/** Local model servers and the root each serves on its usual port. */
export interface Preset {
  id: 'ollama' | 'lmstudio' | 'llamacpp';
  name: string;
  baseUrl: string;
}

export const PRESETS: readonly Preset[] = [
  { id: 'ollama', name: 'Ollama', baseUrl: 'http://localhost:11434/v1' },
  { id: 'lmstudio', name: 'LM Studio', baseUrl: 'http://localhost:1234/v1' },
  { id: 'llamacpp', name: 'llama.cpp', baseUrl: 'http://localhost:8080/v1' },
];

/** A local server answers at once or not at all; the probe must not hold up the first start. */
export const PROBE_TIMEOUT_MS = 500;
/** Bound of a model-list request and of the endpoint check. */
export const LIST_TIMEOUT_MS = 10_000;
/** No answer larger than this is taken. */
export const MAX_ANSWER_BYTES = 1024 * 1024;
/**
 * A model list may be larger: a service with many models and their metadata
 * lists megabytes. The host's own bound (8 MB) is the limit; what is kept of
 * the list is cut in modelLists.ts.
 */
export const MAX_LIST_BYTES = 8 * 1024 * 1024;

/** The base URL as requests use it: trimmed, without trailing slashes. */
export function normalizeBaseUrl(url: string): string {
  return url.trim().replace(/\/+$/, '');
}

/** Why a base URL cannot be used, or null when it can. */
export function baseUrlProblem(url: string): string | null {
  const base = normalizeBaseUrl(url);
  if (base === '') return 'No base URL is set for the custom provider';
  let parsed: URL;
  try {
    parsed = new URL(base);
  } catch {
    return `"${base}" is not an address (expected something like http://localhost:11434/v1)`;
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') {
    return `"${base}" is not an http:// or https:// address`;
  }
  return null;
}

/** Whether the host part names this machine. */
export function isLoopback(url: string): boolean {
  let host: string;
  try {
    host = new URL(normalizeBaseUrl(url)).hostname.toLowerCase();
  } catch {
    return false;
  }
  host = host.replace(/^\[|\]$/g, '');
  return host === 'localhost' || host.endsWith('.localhost') || host === '::1' || /^127(\.\d{1,3}){3}$/.test(host);
}

/** A key would travel unencrypted to another machine. */
export function keyExposed(url: string, key: string | null | undefined): boolean {
  const base = normalizeBaseUrl(url);
  return !!key && /^http:\/\//i.test(base) && !isLoopback(base);
}

/** The answer's size in bytes (UTF-8). */
export function answerBytes(body: string): number {
  let bytes = 0;
  for (let i = 0; i < body.length; i++) {
    const c = body.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff) {
      // a surrogate pair is one character of four bytes
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

export const tooLarge = (url: string, bytes = MAX_ANSWER_BYTES) => `The answer from ${url} is larger than ${bytes / (1024 * 1024)} MB and was refused`;

/** One line of what came back, for a message that names it. */
export function shortBody(body: string, max = 120): string {
  const flat = body.replace(/\s+/g, ' ').trim();
  const chars = Array.from(flat);
  return chars.length <= max ? flat : `${chars.slice(0, max - 1).join('')}…`;
}

const looksLikeHtml = (response: HttpResponse) =>
  /text\/html/i.test(response.headers['content-type'] ?? '') || /^\s*<(!doctype|html|head|body)\b/i.test(response.body);

/**
 * Says what an answer that is not the expected JSON was: an HTML page, other
 * JSON, or text. The URL and what came back are both named.
 */
export function describeUnexpected(url: string, response: HttpResponse, expected: string): string {
  const status = `status ${response.status}`;
  if (looksLikeHtml(response)) {
    const title = /<title[^>]*>([^<]*)<\/title>/i.exec(response.body)?.[1]?.trim();
    return `${url} answered with a web page (${status}${title ? `, "${shortBody(title, 60)}"` : ''}), not an OpenAI-compatible API. Does the base URL end in its API path (often /v1)?`;
  }
  if (response.body.trim() === '') return `${url} answered with an empty body (${status}), not ${expected}`;
  try {
    JSON.parse(response.body);
    return `${url} answered JSON that is not ${expected} (${status}): ${shortBody(response.body)}`;
  } catch {
    return `${url} answered text that is not JSON (${status}): ${shortBody(response.body)}`;
  }
}

/** The words for a transfer that got no answer. */
export function describeNoAnswer(url: string, e: unknown): string {
  const code = hostErrorCode(e);
  if (code === 'connect') return `Could not reach ${url}: nothing answers there (${messageOf(e)})`;
  if (code === 'timeout') return `${url} did not answer in time`;
  return `Could not reach ${url}: ${messageOf(e)}`;
}

export interface ListedModel {
  id: string;
  name: string;
}

// Kinds that providers use to mark models that do not chat.
const NOT_CHAT = /^(embedding|embeddings|image|images|audio|tts|stt|speech|transcription|moderation|rerank|vlm-embedding)$/i;

/** Whether a provider's own marks say the model cannot answer a chat (unmarked models stay). */
function marksNonChat(m: Record<string, unknown>): boolean {
  if (m.active === false) return true;
  if (typeof m.type === 'string' && NOT_CHAT.test(m.type)) return true;
  const arch = m.architecture as { output_modalities?: unknown; modality?: unknown } | undefined;
  if (arch && Array.isArray(arch.output_modalities) && !arch.output_modalities.includes('text')) return true;
  if (arch && typeof arch.modality === 'string' && !/->\s*(text|.*\btext\b)/.test(arch.modality)) return true;
  const caps = m.capabilities;
  if (Array.isArray(caps) && caps.length > 0 && !caps.some((c) => c === 'completion' || c === 'chat' || c === 'tools')) return true;
  return false;
}

/**
 * The chat models of an OpenAI-style list ({ data: [{ id, … }] }), in its
 * order, or null when the body is not such a list.
 */
export function parseModelList(body: string): ListedModel[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return null;
  }
  const data = (parsed as { data?: unknown } | null)?.data ?? (parsed as { models?: unknown } | null)?.models;
  if (!Array.isArray(data)) return null;
  const out: ListedModel[] = [];
  const seen = new Set<string>();
  for (const entry of data) {
    if (!entry || typeof entry !== 'object') continue;
    const m = entry as Record<string, unknown>;
    const raw = typeof m.id === 'string' ? m.id : typeof m.name === 'string' ? m.name : '';
    // Gemini names its models "models/<id>"; requests take the bare id.
    const id = raw.replace(/^models\//, '');
    if (id === '' || seen.has(id) || marksNonChat(m)) continue;
    seen.add(id);
    out.push({ id, name: typeof m.display_name === 'string' && m.display_name ? m.display_name : typeof m.name === 'string' && m.name !== raw ? m.name : id });
  }
  return out;
}

type Http = Pick<Services, 'httpRequest'>;

export type ModelListResult =
  | { ok: true; models: ListedModel[] }
  | { ok: false; status?: number; message: string };

/** GET {base}/models; every failure comes back as a message naming the URL and what came back. */
export async function fetchModelList(
  services: Http,
  baseUrl: string,
  key: string | null | undefined,
  options: { timeoutMs?: number; headers?: Record<string, string>; signal?: AbortSignal } = {},
): Promise<ModelListResult> {
  const problem = baseUrlProblem(baseUrl);
  if (problem) return { ok: false, message: problem };
  const url = `${normalizeBaseUrl(baseUrl)}/models`;
  const headers: Record<string, string> = { Accept: 'application/json', ...options.headers };
  if (key) headers.Authorization = `Bearer ${key}`;
  const timeoutMs = options.timeoutMs ?? LIST_TIMEOUT_MS;
  const transfer = new AbortController();
  const stop = () => transfer.abort();
  options.signal?.addEventListener('abort', stop, { once: true });
  let response: HttpResponse;
  try {
    response = await within(services.httpRequest({ method: 'GET', url, headers, timeoutMs }, transfer.signal), {
      signal: options.signal,
      ms: timeoutMs + HOST_GRACE_MS,
      timedOut: () => new HostError('Operation timed out', 'timeout'),
      aborted: () => new HostError('Request cancelled', 'cancelled'),
    });
  } catch (e) {
    if (hasHostCode(e, 'too_large')) return { ok: false, message: tooLarge(url, MAX_LIST_BYTES) };
    return { ok: false, message: describeNoAnswer(url, e) };
  } finally {
    options.signal?.removeEventListener('abort', stop);
    transfer.abort();
  }
  if (answerBytes(response.body) > MAX_LIST_BYTES) return { ok: false, status: response.status, message: tooLarge(url, MAX_LIST_BYTES) };
  if (response.status < 200 || response.status > 299) {
    return { ok: false, status: response.status, message: `${url} answered status ${response.status}: ${shortBody(response.body) || '(no body)'}` };
  }
  const models = parseModelList(response.body);
  if (!models) return { ok: false, status: response.status, message: describeUnexpected(url, response, 'a model list') };
  return { ok: true, models };
}

export interface FoundServer {
  preset: Preset;
  models: ListedModel[];
}

/**
 * Asks the usual addresses of local servers, all at once and briefly; gives
 * those that answered with a model list, in preset order. Loopback only.
 */
export async function probeLocalServers(services: Http): Promise<FoundServer[]> {
  const answers = await Promise.all(
    PRESETS.map(async (preset) => {
      if (!isLoopback(preset.baseUrl)) return null;
      const list = await fetchModelList(services, preset.baseUrl, null, { timeoutMs: PROBE_TIMEOUT_MS });
      return list.ok ? { preset, models: list.models } : null;
    }),
  );
  return answers.filter((a): a is FoundServer => a !== null);
}

export type EndpointCheck =
  | { ok: true; models: ListedModel[]; message: string }
  | { ok: false; message: string };

/**
 * Whether the endpoint answers with this key: GET {base}/models, or where a
 * server has no model list, a one-token completion with `model`.
 */
export async function checkEndpoint(
  services: Http,
  baseUrl: string,
  key: string | null | undefined,
  model: string,
): Promise<EndpointCheck> {
  const list = await fetchModelList(services, baseUrl, key);
  if (list.ok) return { ok: true, models: list.models, message: `Connected: ${list.models.length} model${list.models.length === 1 ? '' : 's'}` };
  if (list.status === 401 || list.status === 403) return { ok: false, message: `${normalizeBaseUrl(baseUrl)} refused the key (status ${list.status})` };
  if (list.status !== 404 && list.status !== 405) return { ok: false, message: list.message };
  // No model list here: one token of an answer tells as much.
  if (!model.trim()) return { ok: false, message: `${normalizeBaseUrl(baseUrl)}/models is missing; enter a model name to test` };
  const url = `${normalizeBaseUrl(baseUrl)}/chat/completions`;
  const headers: Record<string, string> = { 'Content-Type': 'application/json', Accept: 'application/json' };
  if (key) headers.Authorization = `Bearer ${key}`;
  const transfer = new AbortController();
  let response: HttpResponse;
  try {
    response = await within(
      services.httpRequest(
        { method: 'POST', url, headers, timeoutMs: LIST_TIMEOUT_MS, body: JSON.stringify({ model: model.trim(), messages: [{ role: 'user', content: 'Hi' }], max_tokens: 1 }) },
        transfer.signal,
      ),
      { ms: LIST_TIMEOUT_MS + HOST_GRACE_MS, timedOut: () => new HostError('Operation timed out', 'timeout'), aborted: () => new HostError('Request cancelled', 'cancelled') },
    );
  } catch (e) {
    return { ok: false, message: describeNoAnswer(url, e) };
  } finally {
    transfer.abort();
  }
  if (answerBytes(response.body) > MAX_ANSWER_BYTES) return { ok: false, message: tooLarge(url) };
  if (response.status === 401 || response.status === 403) return { ok: false, message: `${url} refused the key (status ${response.status})` };
  if (response.status < 200 || response.status > 299) return { ok: false, message: `${url} answered status ${response.status}: ${shortBody(response.body) || '(no body)'}` };
  try {
    const parsed = JSON.parse(response.body) as { choices?: unknown };
    if (Array.isArray(parsed?.choices)) return { ok: true, models: [], message: 'Connected' };
  } catch {
    // described below
  }
  return { ok: false, message: describeUnexpected(url, response, 'a chat completion') };
}
