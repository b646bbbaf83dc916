// One translation or enhancement by a chat-completions request, with the retry
// policy, the server-first path of the built-in provider and the mapping of
// every failure to the message the user sees.
import { HostError, hasHostCode } from '../host/bridge';
import { type ConfigValues, type HttpRequest, type HttpResponse, type Services, STREAM_UNSUPPORTED } from '../host/services';
import { pause, seconds, within } from './bounds';
import { FlowCancelled } from './flow/errors';
import {
  answerBytes,
  baseUrlProblem,
  describeUnexpected,
  keyExposed,
  MAX_ANSWER_BYTES,
  normalizeBaseUrl,
  tooLarge,
} from './endpoints';
import { apiRootOf, type LanguageCode, languageName, type ProviderId, providerInfo } from './providers';
import { log, messageOf, warn } from './log';
import { APERTIUM_MISSING, type Offline, OFFLINE_CANNOT_ENHANCE, translateOffline } from './offline';
import { masked } from './redact';

export interface TranslationReply {
  translatedText: string;
  detectedLang: LanguageCode | null;
  /** How the answer was made, for the popup (the offline provider's pair and detection). */
  note?: string;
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

// Request policy: three attempts, each bounded by the configured time.
export const DEFAULT_REQUEST_TIMEOUT_MS = 30_000;
const MAX_RETRIES = 2;
const MAX_HEADER_WAIT_MS = 60_000;
// The host ends a transfer at its time-out; past this much more the page ends
// it itself, so that no host can keep a flow waiting.
const HOST_GRACE_MS = 2_000;
// Error texts are cut to this many characters.
const EXCERPT_CHARS = 200;

/** The bound of one request from the configuration; anything but a positive number gives the default. */
export function requestTimeoutOf(config: Pick<ConfigValues, 'requestTimeoutMs'>): number {
  const ms = config.requestTimeoutMs;
  return typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? ms : DEFAULT_REQUEST_TIMEOUT_MS;
}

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

/** No answer within the bound, on every attempt. */
export class DeadlineError extends Error {
  constructor(boundMs: number) {
    super(`The provider did not answer within ${seconds(boundMs)}`);
    this.name = 'DeadlineError';
  }
}

/** A streamed answer that stopped in the middle: `partial` is the text that came. */
export class IncompleteAnswer extends Error {
  constructor(
    readonly partial: string,
    message = 'The answer stopped before it was complete',
  ) {
    super(message);
    this.name = 'IncompleteAnswer';
  }
}

/**
 * A stream the page stopped: no new text for a whole request bound, or longer
 * than the whole-answer bound. Not retried: the server did answer, slowly.
 */
export class SlowAnswer extends IncompleteAnswer {
  constructor(partial: string, message: string) {
    super(partial, message);
    this.name = 'SlowAnswer';
  }
}

/**
 * How long one streamed answer may take in all, for a request bound of
 * `boundMs`. The bound itself is for silence; a stream that keeps talking
 * (keep-alive comments, empty pieces) would otherwise hold the flow forever.
 * 2000 tokens from a slow local model at about 10 a second take over three
 * minutes, so eight bounds: 4 min at the default 30 s.
 */
export function wholeAnswerBound(boundMs: number): number {
  return 8 * boundMs;
}

/** The server sent HTML under an event-stream type (a proxy's or a login page). */
export const WEB_PAGE_STREAM = 'The server sent a web page instead of an answer stream';

/** The request was stopped through its cancellation handle. */
export class AbortError extends Error {
  constructor() {
    super('Request was aborted.');
    this.name = 'AbortError';
  }
}

export { masked } from './redact';

/** A short, one-line excerpt: markup removed, white space collapsed, at most EXCERPT_CHARS characters. */
function excerpt(text: string, secrets: readonly (string | null | undefined)[]): string {
  const plain = text
    .replace(/<(script|style)\b[\s\S]*?<\/\1\s*>/gi, ' ')
    .replace(/<[^>]*>/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  const safe = masked(plain, secrets);
  const chars = Array.from(safe);
  return chars.length <= EXCERPT_CHARS ? safe : `${chars.slice(0, EXCERPT_CHARS - 1).join('')}…`;
}

/** The provider's own message in a JSON error body, if it has one. */
function providerMessage(parsed: unknown): string | undefined {
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return undefined;
  const { error, message } = parsed as { error?: unknown; message?: unknown };
  if (typeof error === 'string' && error.trim() !== '') return error;
  if (error && typeof error === 'object') {
    const m = (error as { message?: unknown }).message;
    if (typeof m === 'string' && m !== '') return m;
    if (m !== undefined && m !== null && m !== '') return JSON.stringify(m);
    return JSON.stringify(error);
  }
  if (typeof message === 'string' && message.trim() !== '') return message;
  return undefined;
}

/**
 * The status and the provider's explanation: its JSON error message when there
 * is one, else a short cleaned excerpt of the body. Never a key.
 */
function statusMessage(status: number, body: string, secrets: readonly (string | null | undefined)[]): string {
  if (body.trim() === '') return `${status} status code (no body)`;
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    parsed = undefined;
  }
  const explanation = excerpt(providerMessage(parsed) ?? body, secrets);
  return explanation !== '' ? `${status} ${explanation}` : `${status} status code (no body)`;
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

// A cancel ends a wait between attempts at once.
const sleep = (ms: number, signal?: AbortSignal) => pause(ms, signal, () => new AbortError());

function isAbort(e: unknown, signal?: AbortSignal): boolean {
  return e instanceof AbortError || hasHostCode(e, 'cancelled') || !!signal?.aborted;
}

/** What a translation needs of the host. */
type Http = Pick<Services, 'config' | 'httpRequest'> & Partial<Pick<Services, 'httpStream' | 'offline'>>;

/**
 * One request with its bound. The host ends the transfer at `boundMs`; should
 * it not, the page ends it a little later. A cancel ends it at once, and an
 * answer that comes after that is dropped.
 */
function boundedRequest(services: Http, request: HttpRequest, boundMs: number, signal?: AbortSignal): Promise<HttpResponse> {
  const transfer = new AbortController();
  const stop = () => transfer.abort();
  signal?.addEventListener('abort', stop, { once: true });
  const answer = within(services.httpRequest({ ...request, timeoutMs: boundMs }, transfer.signal), {
    signal,
    ms: boundMs + HOST_GRACE_MS,
    timedOut: () => new HostError('Operation timed out', 'timeout'),
    aborted: () => new AbortError(),
  });
  return answer.finally(() => {
    signal?.removeEventListener('abort', stop);
    // Whatever ended the step, the transfer is not needed any more.
    transfer.abort();
  });
}

/** One attempt at `url`, bounded by `boundMs`: the answer, or a failure to retry or to pass on. */
type Attempt = (boundMs: number) => Promise<HttpResponse>;

/** Runs attempts with the retry policy; gives the 2xx answer or throws ApiError / DeadlineError / AbortError. */
async function withRetries(
  services: Http,
  url: string,
  attempt: Attempt,
  secrets: readonly (string | null | undefined)[],
  signal?: AbortSignal,
): Promise<HttpResponse> {
  const boundMs = requestTimeoutOf(await services.config());
  for (let retries = 0; ; retries++) {
    if (signal?.aborted) throw new AbortError();
    let response: HttpResponse;
    try {
      response = await attempt(boundMs);
    } catch (e) {
      if (isAbort(e, signal)) throw new AbortError();
      // Text already shown is not asked for again; a refused answer is final;
      // a host without streams is asked the plain way by the caller.
      if (e instanceof IncompleteAnswer || e instanceof ApiError) throw e;
      if (e instanceof HostError && e.code === STREAM_UNSUPPORTED) throw e;
      // The same request would be refused again: an answer too large, an address
      // the host will not ask (its message says why).
      if (hasHostCode(e, 'too_large')) throw new ApiError(tooLarge(url));
      if (hasHostCode(e, 'bad_url')) throw new ApiError(excerpt(e.message, secrets));
      const timedOut = hasHostCode(e, 'timeout');
      if (retries < MAX_RETRIES) {
        await sleep(retryWaitMs(retries), signal);
        continue;
      }
      if (timedOut) throw new DeadlineError(boundMs);
      throw new ApiError('Connection error.');
    }
    if (answerBytes(response.body) > MAX_ANSWER_BYTES) throw new ApiError(tooLarge(url));
    if (response.status >= 200 && response.status < 300) return response;
    if (retries < MAX_RETRIES && shouldRetry(response)) {
      await sleep(retryWaitMs(retries, response.headers), signal);
      continue;
    }
    throw new ApiError(statusMessage(response.status, response.body, secrets), response.status);
  }
}

/** POSTs JSON with the retry policy. */
function postWithRetries(
  services: Http,
  url: string,
  headers: Record<string, string>,
  body: string,
  secrets: readonly (string | null | undefined)[],
  signal?: AbortSignal,
): Promise<HttpResponse> {
  return withRetries(services, url, (boundMs) => boundedRequest(services, { method: 'POST', url, headers, body }, boundMs, signal), secrets, signal);
}

/** A streamed 2xx answer: the text it carried and whether it reached its end. */
interface Streamed {
  text: string;
  complete: boolean;
}

/** Marks an answer as streamed; the body is then empty. */
const STREAMED = Symbol('streamed');
type StreamedResponse = HttpResponse & { [STREAMED]?: Streamed };

// Hosts without streams, so that later requests go straight to the plain path.
const noStreams = new WeakSet<object>();

/**
 * One streamed attempt: server-sent events of chat-completion chunks, each
 * delta passed on as the text so far. An answer that is not an event stream
 * (an error status, or a server that does not stream) is collected whole and
 * given back like a plain answer. `boundMs` bounds the wait for the head and
 * then for each new text: keep-alive comments and empty deltas are not
 * progress. `deadline` (a Date.now() time) ends the whole answer.
 */
function streamAttempt(
  services: Http & Pick<Services, 'httpStream'>,
  url: string,
  headers: Record<string, string>,
  body: string,
  boundMs: number,
  deadline: number,
  secrets: readonly (string | null | undefined)[],
  onText: (soFar: string) => void,
  signal?: AbortSignal,
): Promise<StreamedResponse> {
  const transfer = new AbortController();
  const cancel = () => transfer.abort();
  signal?.addEventListener('abort', cancel, { once: true });
  let status = 0;
  let answerHeaders: Record<string, string> = {};
  let events = false;
  let started = false;
  let raw = '';
  let pending = '';
  let text = '';
  let complete = false;
  let bytes = 0;
  let refused: Error | null = null;
  // The page's own watchdogs end the transfer (http.cancel) and the attempt with `refused`.
  let failWith!: (e: Error) => void;
  const stopped = new Promise<never>((_, reject) => (failWith = reject));
  stopped.catch(() => undefined);
  const stop = (e: Error) => {
    refused ??= e;
    transfer.abort();
    failWith(refused);
  };
  let idle: ReturnType<typeof setTimeout> | undefined;
  // Before the head (and for a body that is not a stream) a silence is a
  // time-out like any request's; within a stream, no new text is a slow answer.
  const arm = () => {
    clearTimeout(idle);
    idle = events
      ? setTimeout(() => stop(new SlowAnswer(text, `The answer took too long: no new text for ${seconds(boundMs)}`)), boundMs)
      : setTimeout(() => stop(new HostError('Operation timed out', 'timeout')), boundMs + HOST_GRACE_MS);
  };
  const whole = setTimeout(
    () => stop(new SlowAnswer(text, `The answer took longer than ${seconds(wholeAnswerBound(boundMs))} and was stopped`)),
    Math.max(0, deadline - Date.now()),
  );

  const line = (l: string) => {
    if (refused || !l.startsWith('data:')) return;
    const data = l.slice(5).trim();
    if (data === '') return;
    if (data === '[DONE]') {
      complete = true;
      return;
    }
    let chunk: { choices?: { delta?: { content?: unknown }; finish_reason?: unknown }[]; error?: unknown };
    try {
      chunk = JSON.parse(data);
    } catch {
      return;
    }
    if (chunk?.error) {
      const e = chunk.error as { message?: unknown };
      stop(new ApiError(`${status} ${excerpt(typeof e.message === 'string' ? e.message : JSON.stringify(chunk.error), secrets)}`, status));
      return;
    }
    const choice = chunk?.choices?.[0];
    const delta = choice?.delta?.content;
    if (typeof delta === 'string' && delta !== '') {
      text += delta;
      arm();
      onText(text);
    }
    if (choice?.finish_reason) complete = true;
  };

  arm();
  const work = services.httpStream(
    { method: 'POST', url, headers, body, timeoutMs: boundMs, maxBytes: MAX_ANSWER_BYTES },
    {
      head(s, h) {
        status = s;
        answerHeaders = h;
        events = s >= 200 && s < 300 && /text\/event-stream/i.test(h['content-type'] ?? '');
        arm();
      },
      data(piece) {
        if (refused) return;
        bytes += answerBytes(piece);
        if (bytes > MAX_ANSWER_BYTES) {
          stop(new ApiError(tooLarge(url)));
          return;
        }
        if (!events) {
          arm();
          raw += piece;
          return;
        }
        pending += piece;
        // A stream opens with an event, a comment or a blank line; markup is a web page.
        if (!started && pending.trim() !== '') {
          started = true;
          if (pending.trimStart().startsWith('<')) {
            stop(new ApiError(WEB_PAGE_STREAM));
            return;
          }
        }
        // Lines end in CR, LF or CRLF; a CRLF split between pieces only adds an empty line.
        const lines = pending.split(/\r\n|\r|\n/);
        pending = lines.pop() ?? '';
        for (const l of lines) line(l);
      },
    },
    transfer.signal,
  );
  const answer = Promise.race([work, stopped]).then(
    (): StreamedResponse => {
      if (refused) throw refused;
      if (!events) return { status, headers: answerHeaders, body: raw };
      if (pending) line(pending);
      if (refused) throw refused;
      return { status, headers: answerHeaders, body: '', [STREAMED]: { text, complete } };
    },
    (e: unknown) => {
      if (refused) throw refused;
      if (hasHostCode(e, 'too_large')) throw new ApiError(tooLarge(url));
      // Shown text stays shown: the answer ends here, marked incomplete.
      if (events && text !== '' && !signal?.aborted) throw new IncompleteAnswer(text);
      throw e;
    },
  );
  return answer.finally(() => {
    clearTimeout(idle);
    clearTimeout(whole);
    signal?.removeEventListener('abort', cancel);
    transfer.abort();
  });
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
  /**
   * The first choice's message content, untrimmed; undefined when the answer
   * has none. With `onText` the answer is asked for as a stream and the text
   * so far goes to `onText` as it arrives; a stream cut in the middle throws
   * IncompleteAnswer. A host or server that does not stream gives the plain answer.
   */
  complete(request: ChatRequest, signal?: AbortSignal, onText?: (soFar: string) => void): Promise<string | undefined>;
}

/** The content of a chat-completion body, or an error saying what came back instead. */
function contentOf(url: string, response: HttpResponse): string | undefined {
  let parsed: { choices?: { message?: { content?: unknown } }[] };
  try {
    parsed = JSON.parse(response.body);
  } catch {
    throw new ApiError(describeUnexpected(url, response, 'a chat completion'));
  }
  if (!parsed || typeof parsed !== 'object' || !Array.isArray(parsed.choices)) {
    throw new ApiError(describeUnexpected(url, response, 'a chat completion'));
  }
  const content = parsed.choices[0]?.message?.content;
  return typeof content === 'string' ? content : undefined;
}

/**
 * A fresh client for one provider: its API root, the key and its extra headers.
 * `secrets` are masked, with the client's own key, in every error text. The
 * custom provider's root is `customRoot`; it sends no key when it has none.
 */
export async function createChatClient(
  services: Http,
  apiKey: string,
  provider: ProviderId,
  secrets: readonly (string | null | undefined)[] = [],
  customRoot = '',
): Promise<ChatClient> {
  const config = await services.config();
  const root = provider === 'custom' ? normalizeBaseUrl(customRoot) : provider === 'offline' ? '' : apiRootOf(config, provider);
  const headers: Record<string, string> = {
    Authorization: `Bearer ${apiKey}`,
    'Content-Type': 'application/json',
    Accept: 'application/json',
  };
  if (provider === 'custom' && !apiKey) delete headers.Authorization;
  if (providerInfo(provider)?.namesTheApp) {
    headers['HTTP-Referer'] = `https://${config.domain}`;
    headers['X-Title'] = config.appName;
  }
  const url = `${root}/chat/completions`;
  const allSecrets = [apiKey, ...secrets];
  return {
    provider,
    root,
    async complete(request, signal, onText) {
      const { model, messages, temperature, max_tokens } = request;
      const stream = onText && services.httpStream && !noStreams.has(services) ? services : null;
      if (stream && onText) {
        const body = JSON.stringify({ model, messages, temperature, max_tokens, stream: true });
        const streamHeaders = { ...headers, Accept: 'text/event-stream, application/json' };
        // One whole-answer bound over every attempt, from the first.
        const startedAt = Date.now();
        try {
          const response: StreamedResponse = await withRetries(
            services,
            url,
            (boundMs) =>
              streamAttempt(
                stream as Http & Pick<Services, 'httpStream'>,
                url,
                streamHeaders,
                body,
                boundMs,
                startedAt + wholeAnswerBound(boundMs),
                allSecrets,
                onText,
                signal,
              ),
            allSecrets,
            signal,
          );
          const streamed = response[STREAMED];
          if (!streamed) return contentOf(url, response);
          if (!streamed.complete) throw new IncompleteAnswer(streamed.text);
          return streamed.text;
        } catch (e) {
          if (!(e instanceof HostError && e.code === STREAM_UNSUPPORTED)) throw e;
          noStreams.add(services);
          log('[Translate] This host does not stream answers; asking for the whole answer');
        }
      }
      const body = JSON.stringify({ model, messages, temperature, max_tokens });
      const response = await postWithRetries(services, url, headers, body, allSecrets, signal);
      return contentOf(url, response);
    },
  };
}

/** The built-in provider without a service address or a shared key (a build that ships neither). */
export const BUILTIN_NOT_CONFIGURED = 'The built-in service is not set up in this build. Choose a provider with your own key, or a local server, in Settings.';

/** Whether the built-in provider can answer: a service address or a shared key is configured. */
export function builtinConfigured(config: Pick<ConfigValues, 'apiUrl' | 'builtinKey'>): boolean {
  return !!config.apiUrl || !!config.builtinKey;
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
async function serverTranslate(services: Http, job: Job, secrets: readonly (string | null | undefined)[]): Promise<TranslationReply | null> {
  const { text, sourceLang, targetLang, enhance, model, signal } = job;
  let boundMs = DEFAULT_REQUEST_TIMEOUT_MS;
  try {
    const config = await services.config();
    boundMs = requestTimeoutOf(config);
    if (!config.apiUrl) {
      log('[Server] Not available, falling back to embedded key');
      return null;
    }
    const response = await boundedRequest(
      services,
      {
        method: 'POST',
        url: `${config.apiUrl}/translate`,
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ text, sourceLang, targetLang, enhance, model }),
      },
      boundMs,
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
    const timedOut = hasHostCode(e, 'timeout');
    log('[Server] Error, falling back:', timedOut ? `The service did not answer within ${seconds(boundMs)}` : excerpt(messageOf(e), secrets));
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
  /** Asks for a streamed answer and receives the text so far as it arrives. */
  onText?: (soFar: string) => void;
}

/** One enhancement: the source language is always detected. */
export type EnhanceRequest = Omit<TranslateRequest, 'sourceLang'>;

/** One action of the user's: its prompt, placeholders filled in, is the whole request. */
export interface PromptRequest extends TranslateRequest {
  prompt: string;
}

/** A request of any kind; an enhancement's source language is "auto". */
interface Job extends TranslateRequest {
  enhance: boolean;
  /** An action's prompt: sent as it is, as the one user message. */
  prompt?: string;
}

/** The messages of a job, as the provider receives them. */
function messagesOf(job: Job): ChatMessage[] {
  if (job.prompt !== undefined) return [{ role: 'user', content: job.prompt }];
  return [
    { role: 'system', content: job.enhance ? ENHANCE_SYSTEM_PROMPT : TRANSLATE_SYSTEM_PROMPT },
    {
      role: 'user',
      content: job.enhance ? enhanceUserMessage(job.text, job.targetLang) : translateUserMessage(job.text, job.sourceLang, job.targetLang),
    },
  ];
}

/** Keys the page knows, to be kept out of every error text. */
type Secrets = () => readonly (string | null | undefined)[];

/** Keys sent unencrypted to another machine, said once per address. */
const exposedWarned = new Set<string>();

/** The offline provider's path: Apertium on the host, no key, no network; nothing but translation. */
async function runOffline(services: Http, job: Job, offline: Offline | undefined): Promise<TranslationReply> {
  if (job.enhance) throw new Error(OFFLINE_CANNOT_ENHANCE);
  if (!services.offline || !offline) throw new Error(APERTIUM_MISSING);
  const timeoutMs = requestTimeoutOf(await services.config());
  const { text, sourceLang, targetLang, signal } = job;
  const reply = await translateOffline({ offline: services.offline }, offline, { text, sourceLang, targetLang, timeoutMs, signal });
  const translatedText = reply.translatedText.trim();
  if (!translatedText) throw new Error('No translation received');
  return { translatedText, detectedLang: reply.detectedLang as LanguageCode | null, note: reply.note };
}

async function run(services: Http, job: Job, knownSecrets: Secrets, customRoot: () => string, offline?: Offline): Promise<TranslationReply> {
  const m =
    job.prompt !== undefined
      ? { empty: 'No text to send', cancelled: 'Action cancelled', none: 'No answer received' }
      : job.enhance
        ? { empty: 'No text to enhance', cancelled: 'Enhancement cancelled', none: 'No enhanced text received' }
        : { empty: 'No text to translate', cancelled: 'Translation cancelled', none: 'No translation received' };
  const { text, provider, signal, sourceLang } = job;
  const detectedLang = job.enhance || job.prompt !== undefined || sourceLang === 'auto' ? null : (sourceLang as LanguageCode);

  if (text.trim() === '') throw new Error(m.empty);
  if (signal?.aborted) throw new FlowCancelled(m.cancelled);

  if (providerInfo(provider)?.offline) return runOffline(services, job, offline);

  const secrets = [job.apiKey, ...knownSecrets()];
  // The service knows the three flows only; an action's prompt goes to the provider itself.
  if (provider === 'builtin' && job.prompt === undefined) {
    const reply = await serverTranslate(services, job, secrets);
    if (reply) return job.enhance ? { translatedText: reply.translatedText, detectedLang: null } : reply;
  }

  const info = providerInfo(provider);
  if (!info) throw new Error(`Unknown provider: ${provider}`);
  const key = info.builtin ? await builtinKey(services) : job.apiKey;
  if (info.builtin && !key && !builtinConfigured(await services.config())) throw new Error(BUILTIN_NOT_CONFIGURED);
  if (!key && !info.keyOptional) throw new Error('API key is required');
  const root = provider === 'custom' ? customRoot() : '';
  if (provider === 'custom') {
    const problem = baseUrlProblem(root);
    if (problem) throw new Error(problem);
    if (!job.model.trim()) throw new Error('No model is chosen for the custom provider');
    if (keyExposed(root, key) && !exposedWarned.has(normalizeBaseUrl(root))) {
      exposedWarned.add(normalizeBaseUrl(root));
      warn(`[Translate] The API key goes unencrypted (plain http) to ${normalizeBaseUrl(root)}`);
    }
  }

  try {
    const client = await createChatClient(services, key, provider, secrets, root);
    const content = await client.complete(
      {
        model: job.model.trim() || info.defaultModel,
        messages: messagesOf(job),
        temperature: job.enhance ? 0.5 : 0.3,
        max_tokens: 2000,
      },
      signal,
      job.onText,
    );
    const answer = content?.trim();
    if (!answer) throw new Error(m.none);
    return { translatedText: answer, detectedLang };
  } catch (e) {
    if (isAbort(e, signal)) throw new FlowCancelled(m.cancelled);
    if (e instanceof IncompleteAnswer) throw e;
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
  /** An action of the user's: `prompt` (placeholders filled in) is what the provider receives. */
  promptText(request: PromptRequest): Promise<TranslationReply>;
}

/**
 * Translation and enhancement through one host's HTTP client and configuration.
 * `knownSecrets` gives the keys the page holds, which no error text may show.
 */
export function createTranslator(
  services: Http,
  knownSecrets: Secrets = () => [],
  customRoot: () => string = () => '',
  offline?: Offline,
): Translator {
  return {
    translateText: (request) => run(services, { ...request, enhance: false }, knownSecrets, customRoot, offline),
    enhanceText: (request) => run(services, { ...request, enhance: true, sourceLang: 'auto' }, knownSecrets, customRoot, offline),
    promptText: (request) => run(services, { ...request, enhance: false }, knownSecrets, customRoot, offline),
  };
}
