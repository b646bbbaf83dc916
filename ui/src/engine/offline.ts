// The offline provider: Apertium's installed modes (language pairs), the
// Debian packages that add missing ones, and one translation through the
// host's `offline.translate`, with Auto-detect by the fewest unknown words.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { OfflineModes, Services } from '../host/services';
import { HostError, hasHostCode } from '../host/bridge';
import { within } from './bounds';
import { FlowCancelled } from './flow/errors';
import { languageName } from './providers';
import { log, warn } from './log';

/** Apertium's three-letter codes as the app's language codes; two-letter modes use the app's own. */
const APERTIUM_LANGUAGES: Record<string, string> = {
  eng: 'en', spa: 'es', cat: 'ca', fra: 'fr', por: 'pt', ita: 'it', glg: 'gl', dan: 'da', nor: 'no', nob: 'no',
  nno: 'no', swe: 'sv', bel: 'be', rus: 'ru', ukr: 'uk', afr: 'af', nld: 'nl', pol: 'pl', urd: 'ur', hin: 'hi',
  ind: 'id', zlm: 'ms', isl: 'is', mkd: 'mk', bul: 'bg', hbs: 'hr', slv: 'sl', eus: 'eu', epo: 'eo', oci: 'oc',
  ron: 'ro', deu: 'de', ces: 'cs', slk: 'sk', fin: 'fi', ell: 'el', tur: 'tr', arg: 'an', ast: 'ast',
};

/**
 * The pair packages of Debian 12 (`apt-cache search apertium`) between
 * languages of the app's list; each translates both ways.
 */
export const DEBIAN_PAIR_PACKAGES: readonly (readonly [pkg: string, a: string, b: string])[] = [
  ['apertium-eng-spa', 'en', 'es'],
  ['apertium-eng-cat', 'en', 'ca'],
  ['apertium-spa-cat', 'es', 'ca'],
  ['apertium-fra-cat', 'fr', 'ca'],
  ['apertium-por-cat', 'pt', 'ca'],
  ['apertium-cat-ita', 'ca', 'it'],
  ['apertium-spa-ita', 'es', 'it'],
  ['apertium-es-pt', 'es', 'pt'],
  ['apertium-es-ro', 'es', 'ro'],
  ['apertium-fr-es', 'fr', 'es'],
  ['apertium-dan-nor', 'da', 'no'],
  ['apertium-swe-dan', 'sv', 'da'],
  ['apertium-swe-nor', 'sv', 'no'],
  ['apertium-bel-rus', 'be', 'ru'],
  ['apertium-rus-ukr', 'ru', 'uk'],
  ['apertium-afr-nld', 'af', 'nl'],
  ['apertium-ind-zlm', 'id', 'ms'],
  ['apertium-mkd-bul', 'mk', 'bg'],
  ['apertium-hbs-eng', 'hr', 'en'],
  ['apertium-hbs-slv', 'hr', 'sl'],
  ['apertium-urd-hin', 'ur', 'hi'],
  ['apertium-en-gl', 'en', 'gl'],
];

/** One installed direction: its mode name and its languages as the app's codes. */
export interface OfflinePair {
  mode: string;
  source: string;
  target: string;
  /** A regional or spelling variant ("US", "valencia"); the plain mode is preferred. */
  variant: string | null;
}

/** "spa-eng_US" → es → en (variant US); null for a mode of languages the app does not know. */
export function parseMode(mode: string): OfflinePair | null {
  const m = /^([a-z]{2,3})(?:_([A-Za-z0-9]+))?-([a-z]{2,3})(?:_([A-Za-z0-9]+))?$/.exec(mode);
  if (!m) return null;
  const code = (c: string) => (c.length === 2 ? c : APERTIUM_LANGUAGES[c]);
  const source = code(m[1]);
  const target = code(m[3]);
  if (!source || !target || source === target) return null;
  return { mode, source, target, variant: m[2] ?? m[4] ?? null };
}

/** The installed pair for source → target: the plain mode before its variants; null when none. */
export function pairFor(pairs: readonly OfflinePair[], source: string, target: string): OfflinePair | null {
  const fits = pairs.filter((p) => p.source === source && p.target === target);
  return fits.find((p) => p.variant === null) ?? fits[0] ?? null;
}

/** The Debian package that adds source → target, if Debian has one. */
export function packageFor(source: string, target: string): string | null {
  return DEBIAN_PAIR_PACKAGES.find(([, a, b]) => (a === source && b === target) || (a === target && b === source))?.[0] ?? null;
}

export interface OfflineState extends OfflineModes {
  /** Whether the host has answered once. */
  loaded: boolean;
  pairs: OfflinePair[];
}

export type OfflineStore = StoreApi<OfflineState>;

export interface Offline {
  store: OfflineStore;
  /** Reads the installed modes again (the settings window asks whenever it is shown). */
  refresh(): Promise<OfflineState>;
}

export function createOffline(services: Partial<Pick<Services, 'offline'>>): Offline {
  const store = createStore<OfflineState>()(() => ({
    loaded: false,
    installed: false,
    dataDir: '',
    modes: [],
    desktopLanguage: '',
    pairs: [],
  }));
  return {
    store,
    async refresh() {
      if (!services.offline) return store.getState();
      try {
        const answer = await services.offline.modes();
        const pairs = answer.modes.map(parseMode).filter((p): p is OfflinePair => p !== null);
        store.setState({ ...answer, pairs, loaded: true });
      } catch (e) {
        warn('[Offline] Could not read the installed language pairs:', e instanceof Error ? e.message : String(e));
      }
      return store.getState();
    },
  };
}

/** The sentence every model-only action gives with the offline provider. */
export function offlineCannot(what: string): string {
  return `The offline provider (Apertium) cannot ${what}: that needs a language model. Choose another provider in Settings for it.`;
}

export const OFFLINE_CANNOT_ENHANCE = offlineCannot('enhance text');

export const APERTIUM_MISSING = 'Apertium is not installed: install the Debian packages apertium and a language pair (sudo apt install apertium apertium-eng-spa).';

/** What to say when source → target is not installed. */
export function missingPairMessage(source: string, target: string): string {
  const pair = `${languageName(source)} → ${languageName(target)}`;
  const pkg = packageFor(source, target);
  return pkg
    ? `The offline pair ${pair} is not installed: install the Debian package ${pkg} (sudo apt install ${pkg}).`
    : `Debian has no offline pair ${pair}: choose other languages or another provider.`;
}

/** Words and Apertium's unknown-word marks ("*word") in a marked translation. */
export function countUnknown(marked: string): { words: number; unknown: number } {
  const words = marked.match(/[\p{L}\p{N}]+/gu)?.length ?? 0;
  const unknown = marked.match(/(?<![\p{L}\p{N}])\*[\p{L}\p{N}]/gu)?.length ?? 0;
  return { words, unknown };
}

/** Above this share of unknown words even the best pair is a guess: the user is asked for the language. */
export const UNKNOWN_LIMIT = 0.5;
/** Auto-detect reads at most this much of the text. */
const SAMPLE_CHARS = 1000;

/** The first SAMPLE_CHARS characters, cut after a word. */
function sampleOf(text: string): string {
  if (text.length <= SAMPLE_CHARS) return text;
  const cut = text.slice(0, SAMPLE_CHARS);
  const space = cut.search(/\s\S*$/);
  return space > 0 ? cut.slice(0, space) : cut;
}

export interface OfflineRequest {
  text: string;
  sourceLang: string;
  targetLang: string;
  timeoutMs: number;
  signal?: AbortSignal;
}

export interface OfflineReply {
  translatedText: string;
  /** The source language used (detected, or as chosen). */
  detectedLang: string | null;
  /** What the popup says about how the source language was found. */
  note: string;
}

// The host ends a run at its bound; the page gives up a little later should it not.
const HOST_GRACE_MS = 2_000;
let nextRunId = 1;

/** One run on the host, ended by a cancel (offline.cancel) or by the page's own bound. */
async function run(services: Pick<Services, 'offline'>, mode: string, text: string, request: OfflineRequest, keepMarks: boolean): Promise<string> {
  const id = `o${nextRunId++}`;
  const { signal, timeoutMs } = request;
  const stop = () => void services.offline.cancel(id).catch(() => undefined);
  signal?.addEventListener('abort', stop, { once: true });
  try {
    const answer = await within(services.offline.translate({ id, mode, text, timeoutMs, keepMarks }), {
      signal,
      ms: timeoutMs + HOST_GRACE_MS,
      timedOut: () => new HostError(`Offline translation did not finish within ${Math.ceil(timeoutMs / 1000)} s`, 'timeout'),
      aborted: () => new FlowCancelled('Translation cancelled'),
    });
    return answer.text;
  } catch (e) {
    if (signal?.aborted || hasHostCode(e, 'cancelled')) throw new FlowCancelled('Translation cancelled');
    if (hasHostCode(e, 'timeout')) stop();
    throw e instanceof HostError ? new Error(e.message) : e;
  } finally {
    signal?.removeEventListener('abort', stop);
  }
}

/**
 * Translates offline. A chosen source language uses its pair; Auto-detect
 * tries every installed pair into the target on the start of the text and
 * takes the one that leaves the fewest words unknown, or asks for the source
 * language when even that one knows less than half of them.
 */
export async function translateOffline(services: Pick<Services, 'offline'>, offline: Offline, request: OfflineRequest): Promise<OfflineReply> {
  const { text, sourceLang, targetLang, signal } = request;
  const state = await offline.refresh();
  if (signal?.aborted) throw new FlowCancelled('Translation cancelled');
  if (!state.installed) throw new Error(APERTIUM_MISSING);
  const target = languageName(targetLang);

  if (sourceLang !== 'auto') {
    if (sourceLang === targetLang) throw new Error(`The source and target language are both ${target}: nothing to translate.`);
    const pair = pairFor(state.pairs, sourceLang, targetLang);
    if (!pair) throw new Error(missingPairMessage(sourceLang, targetLang));
    log('[Offline] Pair:', pair.mode);
    const translatedText = await run(services, pair.mode, text, request, false);
    return { translatedText, detectedLang: sourceLang, note: `Offline (Apertium, ${pair.mode}): ${languageName(sourceLang)} as chosen` };
  }

  const sources = [...new Set(state.pairs.filter((p) => p.target === targetLang).map((p) => p.source))];
  const candidates = sources.map((s) => pairFor(state.pairs, s, targetLang) as OfflinePair);
  if (candidates.length === 0) {
    const pkgs = DEBIAN_PAIR_PACKAGES.filter(([, a, b]) => a === targetLang || b === targetLang).map(([p]) => p);
    throw new Error(
      `No offline pair into ${target} is installed${pkgs.length ? `: install one, for example sudo apt install ${pkgs[0]}` : ', and Debian has none'}.`,
    );
  }
  const sample = sampleOf(text);
  // With one candidate its translation runs beside the count: one run's time, not two.
  const earlyStop = new AbortController();
  const stopEarly = () => earlyStop.abort();
  signal?.addEventListener('abort', stopEarly, { once: true });
  const early = candidates.length === 1 ? run(services, candidates[0].mode, text, { ...request, signal: earlyStop.signal }, false) : null;
  early?.catch(() => undefined);
  const counted = Promise.all(candidates.map((p) => run(services, p.mode, sample, request, true).then(countUnknown)));
  const counts = await counted.catch((e: unknown) => {
    stopEarly();
    throw e;
  });
  signal?.removeEventListener('abort', stopEarly);
  let best = 0;
  counts.forEach((c, i) => {
    const share = (x: { words: number; unknown: number }) => (x.words ? x.unknown / x.words : 1);
    if (share(c) < share(counts[best])) best = i;
  });
  const chosen = candidates[best];
  const { words, unknown } = counts[best];
  const tried = candidates.map((p, i) => `${languageName(p.source)}: ${counts[i].unknown} of ${counts[i].words}`).join(', ');
  log('[Offline] Auto-detect, unknown words per source:', tried);
  if (words === 0 || unknown / words > UNKNOWN_LIMIT) {
    stopEarly();
    throw new Error(
      `Offline translation could not tell the language of this text (unknown words: ${tried}). Choose its source language in Settings.`,
    );
  }
  const translatedText = early ? await early : await run(services, chosen.mode, text, request, false);
  return {
    translatedText,
    detectedLang: chosen.source,
    note: `Offline (Apertium, ${chosen.mode}): ${languageName(chosen.source)} detected, ${unknown} of ${words} words unknown`,
  };
}
