// One translation or enhancement by a chat-completions request, with the retry
// policy, the server-first path of the built-in provider and the mapping of
// every failure to the message the user sees.
import { HostError } from '../host/bridge';
import type { HttpResponse, Services } from '../host/services';
import { type LanguageCode, languageName, type ProviderId, providerInfo } from './providers';
import { log, messageOf } from './log';

export interface TranslationReply {
  translatedText: string;
  detectedLang: LanguageCode | null;
}

export const TRANSLATE_SYSTEM_PROMPT = [
  'You are a professional translator. Your task is to translate text accurately while maintaining the original tone, meaning, and formatting.',
  '',
  'Rules:',
  '1. Only output the translated text, nothing else',
  '2. Preserve formatting (line breaks, punctuation, spacing)',
  '3. If technical terms are commonly used in the target language, keep them',
  '4. Maintain the same level of formality as the original',
  "5. If source language is 'auto', detect it first",
].join('\n');

export const ENHANCE_SYSTEM_PROMPT = [
  'You are an expert prompt engineer. Enhance and improve the input text, then output ONLY the final result in the specified target language.',
  '',
  'Rules:',
  '1. Output ONLY the enhanced text - nothing else',
  '2. NO explanations, NO original text, NO labels',
  '3. Improve clarity, grammar, and make it more specific',
  '4. Translate to the target language while enhancing',
  '5. For AI/coding prompts, make them more effective and detailed',
  '6. Keep it concise but comprehensive',
].join('\n');

export function translateUserMessage(text: string, sourceLang: string, targetLang: string): string {
  const source = sourceLang === 'auto' ? 'the detected language' : languageName(sourceLang);
  return `Translate the following text from ${source} to ${languageName(targetLang)}:\n\n${text}`;
}

export function enhanceUserMessage(text: string, targetLang: string): string {
  return `Target language: ${languageName(targetLang)}\n\nText to enhance:\n${text}`;
}

// Request policy: three attempts, ten minutes each.
const ATTEMPT_TIMEOUT_MS = 600_000;
const MAX_RETRIES = 2;
const MAX_HEADER_WAIT_MS = 60_000;

/** A failure of the chat client; `message` is the client's message form. */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

/** The request was stopped through its cancellation handle. */
export class AbortError extends Error {
  constructor() {
    super('Request was aborted.');
    this.name = 'AbortError';
  }
}

function statusMessage(status: number, body: string): string {
  let explanation: string | undefined;
  if (body.trim() !== '') {
    let parsed: unknown;
    let isJson = true;
    try {
      parsed = JSON.parse(body);
    } catch {
      isJson = false;
    }
    if (!isJson) {
      explanation = body;
    } else {
      const err = parsed && typeof parsed === 'object' ? (parsed as { error?: unknown }).error : undefined;
      if (err !== undefined && err !== null && err !== false && err !== '' && err !== 0) {
        const m = typeof err === 'object' ? (err as { message?: unknown }).message : undefined;
        if (typeof m === 'string' && m !== '') explanation = m;
        else if (m !== undefined && m !== null && m !== '') explanation = JSON.stringify(m);
        else explanation = JSON.stringify(err);
      }
    }
  }
  return explanation !== undefined ? `${status} ${explanation}` : `${status} status code (no body)`;
}

function shouldRetry(response: HttpResponse): boolean {
  const override = response.headers['x-should-retry'];
  if (override === 'true') return true;
  if (override === 'false') return false;
  const s = response.status;
  return s === 408 || s === 409 || s === 429 || s >= 500;
}

/** Wait before the next attempt: the server's hint if sane, else backoff with jitter. */
export function retryWaitMs(retriesMade: number, headers: Record<string, string> = {}): number {
  let hinted: number | undefined;
  const ms = parseFloat(headers['retry-after-ms'] ?? '');
  if (!Number.isNaN(ms)) hinted = ms;
  else if (headers['retry-after'] !== undefined) {
    const seconds = parseFloat(headers['retry-after']);
    hinted = Number.isNaN(seconds) ? Date.parse(headers['retry-after']) - Date.now() : seconds * 1000;
  }
  if (hinted !== undefined && hinted > 0 && hinted < MAX_HEADER_WAIT_MS) return hinted;
  const base = Math.min(0.5 * 2 ** retriesMade, 8);
  return base * (1 - Math.random() * 0.25) * 1000;
}

// A wait between attempts is not cut short by the handle; the abort is seen
// when the next attempt starts.
const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function isAbort(e: unknown, signal?: AbortSignal): boolean {
  return e instanceof AbortError || (e instanceof HostError && e.code === 'cancelled') || !!signal?.aborted;
}

/** What a translation needs of the host. */
type Http = Pick<Services, 'config' | 'httpRequest'>;

/** POSTs JSON with the retry policy; gives the 2xx answer or throws ApiError / AbortError. */
async function postWithRetries(
  services: Http,
  url: string,
  headers: Record<string, string>,
  body: string,
  signal?: AbortSignal,
): Promise<HttpResponse> {
  for (let retries = 0; ; retries++) {
    if (signal?.aborted) throw new AbortError();
    let response: HttpResponse;
    try {
      response = await services.httpRequest({ method: 'POST', url, headers, body, timeoutMs: ATTEMPT_TIMEOUT_MS }, signal);
    } catch (e) {
      if (isAbort(e, signal)) throw new AbortError();
      const timedOut = e instanceof HostError && e.code === 'timeout';
      if (retries < MAX_RETRIES) {
        await sleep(retryWaitMs(retries));
        continue;
      }
      throw new ApiError(timedOut ? 'Request timed out.' : 'Connection error.');
    }
    if (response.status >= 200 && response.status < 300) return response;
    if (retries < MAX_RETRIES && shouldRetry(response)) {
      await sleep(retryWaitMs(retries, response.headers));
      continue;
    }
    throw new ApiError(statusMessage(response.status, response.body), response.status);
  }
}

export interface ChatMessage {
  role: 'system' | 'user';
  content: string;
}

export interface ChatRequest {
  model: string;
  messages: ChatMessage[];
  temperature: number;
  max_tokens: number;
}

export interface ChatClient {
  readonly provider: ProviderId;
  readonly root: string;
  /** The first choice's message content, untrimmed; undefined when the answer has none. */
  complete(request: ChatRequest, signal?: AbortSignal): Promise<string | undefined>;
}

/** A fresh client for one provider: its API root, the key and its extra headers. */
export async function createChatClient(services: Http, apiKey: string, provider: ProviderId): Promise<ChatClient> {
  const config = await services.config();
  const root = config.apiRoots[provider];
  const headers: Record<string, string> = {
    Authorization: `Bearer ${apiKey}`,
    'Content-Type': 'application/json',
    Accept: 'application/json',
  };
  if (provider === 'openrouter') {
    headers['HTTP-Referer'] = `https://${config.domain}`;
    headers['X-Title'] = config.appName;
  }
  return {
    provider,
    root,
    async complete(request, signal) {
      const { model, messages, temperature, max_tokens } = request;
      const body = JSON.stringify({ model, messages, temperature, max_tokens });
      const response = await postWithRetries(services, `${root}/chat/completions`, headers, body, signal);
      try {
        const content = (JSON.parse(response.body) as { choices?: { message?: { content?: unknown } }[] })
          ?.choices?.[0]?.message?.content;
        return typeof content === 'string' ? content : undefined;
      } catch {
        return undefined;
      }
    },
  };
}

/** The shared key of the built-in provider, decoded for this request only. */
async function builtinKey(services: Http): Promise<string> {
  const { builtinKey: encoded } = await services.config();
  if (!encoded) return '';
  try {
    return atob(encoded);
  } catch {
    return '';
  }
}

/**
 * The server-first path of the built-in provider. Gives null whenever the
 * service cannot answer, so the caller falls back to the direct request.
 */
async function serverTranslate(services: Http, job: Job): Promise<TranslationReply | null> {
  const { text, sourceLang, targetLang, enhance, model, signal } = job;
  try {
    const { apiUrl } = await services.config();
    if (!apiUrl) {
      log('[Server] Not available, falling back to embedded key');
      return null;
    }
    const response = await services.httpRequest(
      {
        method: 'POST',
        url: `${apiUrl}/translate`,
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ text, sourceLang, targetLang, enhance, model }),
      },
      signal,
    );
    if (response.status < 200 || response.status > 299) {
      log('[Server] Not available, falling back to embedded key');
      return null;
    }
    const body = JSON.parse(response.body) as { translatedText?: unknown; provider?: unknown };
    if (typeof body?.translatedText !== 'string') throw new Error('Answer has no translatedText');
    log('[Server] Translation successful via', body.provider);
    return {
      translatedText: body.translatedText,
      detectedLang: sourceLang === 'auto' ? null : (sourceLang as LanguageCode),
    };
  } catch (e) {
    log('[Server] Error, falling back:', messageOf(e));
    return null;
  }
}

/** One translation: what to translate, into which language, with which provider. */
export interface TranslateRequest {
  text: string;
  sourceLang: LanguageCode | string;
  targetLang: LanguageCode | string;
  apiKey: string;
  provider: ProviderId;
  model: string;
  signal?: AbortSignal;
}

/** One enhancement: the source language is always detected. */
export type EnhanceRequest = Omit<TranslateRequest, 'sourceLang'>;

/** A request of either kind; an enhancement's source language is "auto". */
interface Job extends TranslateRequest {
  enhance: boolean;
}

async function run(services: Http, job: Job): Promise<TranslationReply> {
  const m = job.enhance
    ? { empty: 'No text to enhance', cancelled: 'Enhancement cancelled', none: 'No enhanced text received' }
    : { empty: 'No text to translate', cancelled: 'Translation cancelled', none: 'No translation received' };
  const { text, provider, signal, sourceLang } = job;
  const detectedLang = job.enhance || sourceLang === 'auto' ? null : (sourceLang as LanguageCode);

  if (text.trim() === '') throw new Error(m.empty);
  if (signal?.aborted) throw new Error(m.cancelled);

  if (provider === 'builtin') {
    const reply = await serverTranslate(services, job);
    if (reply) return job.enhance ? { translatedText: reply.translatedText, detectedLang: null } : reply;
  }

  const info = providerInfo(provider);
  if (!info) throw new Error(`Unknown provider: ${provider}`);
  const key = info.builtin ? await builtinKey(services) : job.apiKey;
  if (!key) throw new Error('API key is required');

  try {
    const client = await createChatClient(services, key, provider);
    const content = await client.complete(
      {
        model: job.model || info.defaultModel,
        messages: [
          { role: 'system', content: job.enhance ? ENHANCE_SYSTEM_PROMPT : TRANSLATE_SYSTEM_PROMPT },
          {
            role: 'user',
            content: job.enhance
              ? enhanceUserMessage(text, job.targetLang)
              : translateUserMessage(text, sourceLang, job.targetLang),
          },
        ],
        temperature: job.enhance ? 0.5 : 0.3,
        max_tokens: 2000,
      },
      signal,
    );
    const answer = content?.trim();
    if (!answer) throw new Error(m.none);
    return { translatedText: answer, detectedLang };
  } catch (e) {
    if (isAbort(e, signal)) throw new Error(m.cancelled);
    if (e instanceof ApiError) {
      if (e.status === 401) throw new Error('Invalid API key');
      if (e.status === 429) throw new Error('Rate limit exceeded. Please try again later.');
      if (e.status === 500) throw new Error(`${info.name} server error. Please try again.`);
      throw new Error(`API error: ${e.message}`);
    }
    throw e;
  }
}

export interface Translator {
  translateText(request: TranslateRequest): Promise<TranslationReply>;
  enhanceText(request: EnhanceRequest): Promise<TranslationReply>;
}

/** Translation and enhancement through one host's HTTP client and configuration. */
export function createTranslator(services: Http): Translator {
  return {
    translateText: (request) => run(services, { ...request, enhance: false }),
    enhanceText: (request) => run(services, { ...request, enhance: true, sourceLang: 'auto' }),
  };
}
