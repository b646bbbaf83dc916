// The three flows that turn a shortcut press into finished text: copy the
// selection, translate or enhance it, then paste it back or show it in the popup.
import { emit, invoke } from '../host/bridge';
import { clipboard } from '../host/services';
import { type LanguageCode, providerInfo } from './providers';
import { useAppState, type TranslationStatus } from './state';
import { enhanceText, translateText } from './translate';
import { error as logError, log, messageOf, warn } from './log';

/** Payload of "translation-result", members in this order. */
export interface TranslationResult {
  original: string;
  translated: string;
  sourceLang: LanguageCode;
  targetLang: LanguageCode;
}

/** Payload of "loading-status". */
export interface LoadingStatus {
  status: 'loading' | 'done' | 'error';
  isEnhancing?: boolean;
}

export const COPY_WAIT_MS = 400;
export const PASTE_WAIT_MS = 100;
export const POPUP_WAIT_MS = 300;
export const RESET_DELAY_MS = 2000;

const TERMINAL_WORDS = [
  'terminal',
  'iterm',
  'alacritty',
  'kitty',
  'warp',
  'hyper',
  'wezterm',
  'powershell',
  'pwsh',
  'cmd',
  'windowsterminal',
  'conemu',
  'cmder',
  'conhost',
  'mintty',
  'cygwin',
];

/** Whether an application name denotes a terminal (plain substring test). */
export function isTerminalApp(name: string | null | undefined): boolean {
  const lower = String(name ?? '').toLowerCase();
  return TERMINAL_WORDS.some((w) => lower.includes(w));
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const first50 = (text: string) => Array.from(text).slice(0, 50).join('');

// Each flow has an id. Only the newest flow may touch AppState or hide the
// loading window: a cancelled flow still working through its last steps must
// not clear the handle, busy flag or window of a flow started after it.
let lastFlowId = 0;
let loadingOwner = 0;
let lastResult: TranslationResult | null = null;

/** The last popup-mode result, for a popup page that was still loading when it was sent. */
export function lastTranslationResult(): TranslationResult | null {
  return lastResult;
}

/** Sends the last popup-mode result again, if there is one. */
export async function resendLastResult(): Promise<void> {
  if (lastResult) await emit('translation-result', lastResult);
}

type Mode = 'replace' | 'popup' | 'enhance';

async function runFlow(mode: Mode): Promise<void> {
  const enhancing = mode === 'enhance';
  const popup = mode === 'popup';
  const tag = enhancing ? '[Enhance]' : '[Translate]';
  const s = useAppState.getState();
  // Settings as they stand now; changes during the flow apply to the next one.
  const { apiKeys, provider, model, sourceLang, targetLang, soundEnabled, loadingEnabled } = s;
  const builtin = providerInfo(provider)?.builtin ?? false;

  if (enhancing) {
    log('[Enhance] Starting...');
    log('[Enhance] Provider:', provider, '| Builtin:', builtin);
  } else {
    log('[Translate] Starting with simulate...');
    log('[Translate] Provider:', provider, '| Builtin:', builtin, '| Mode:', popup ? 'popup' : 'replace');
  }

  const key = apiKeys[provider] ?? '';
  if (!key && !builtin) {
    s.setError('No API key');
    return;
  }
  if (s.isTranslating) return;

  const id = ++lastFlowId;
  const handle = new AbortController();
  useAppState.setState({ abortController: handle, isTranslating: true, isEnhancing: enhancing, error: null });

  const current = () => lastFlowId === id;
  const setStatus = (status: TranslationStatus) => {
    if (current()) useAppState.getState().setTranslationStatus(status);
  };
  const sound = async (soundType: 'start' | 'success' | 'error') => {
    if (!soundEnabled) return;
    try {
      await invoke('play_sound', { soundType });
    } catch (e) {
      warn(`${tag} Could not play sound:`, messageOf(e));
    }
  };

  // The start cue is not waited for: the player answers at once anyway, and
  // the copy need not queue behind the round trip.
  void sound('start');
  let loadingShown: Promise<void> | undefined;
  if (loadingEnabled) {
    // Owned from the request on, so an older flow's late hide cannot cross it.
    loadingOwner = id;
    loadingShown = invoke('show_loading', { x: null, y: null }).then(
      () => {
        // Restarts the loading view's count and label; never waited for.
        const status: LoadingStatus = { status: 'loading', isEnhancing: enhancing };
        emit('loading-status', status).catch((e) => warn(`${tag} Could not show loading:`, messageOf(e)));
      },
      (e) => warn(`${tag} Could not show loading:`, messageOf(e)),
    );
  }
  // Asked together with the loading window: the answer does not depend on it,
  // and the two round trips overlap. Its failure is handled where it is awaited.
  const targetQuery = invoke<string | null>('get_target_app');
  targetQuery.catch(() => undefined);
  // The window takes the focus when it appears; the copy must come after that.
  await loadingShown;

  try {
    log(`${tag} Step 0: Getting target app...`);
    let terminal = false;
    try {
      const name = await targetQuery;
      terminal = isTerminalApp(name);
      log(`${tag} Target app:`, name, '| Terminal:', terminal);
    } catch (e) {
      warn(`${tag} Could not get target app:`, messageOf(e));
    }

    log(`${tag} Step 1: Simulate copy...`);
    setStatus('copying');
    try {
      await invoke('simulate_copy');
    } catch (e) {
      const m = messageOf(e);
      logError(`${tag} Copy FAILED:`, m);
      throw new Error(`Copy failed: ${m}`);
    }
    log(`${tag} Copy OK`);

    await wait(COPY_WAIT_MS);

    log(`${tag} Step 2: Read clipboard...`);
    let text = '';
    try {
      text = (await clipboard.readText()) ?? '';
    } catch (e) {
      logError('Failed to read clipboard:', messageOf(e));
    }
    log(`${tag} Text:`, first50(text));
    if (text.trim() === '') throw new Error('No text selected');

    if (enhancing) log('[Enhance] Step 3: API call... Target:', targetLang);
    else log('[Translate] Step 3: API call...');
    setStatus('translating');
    const reply = enhancing
      ? await enhanceText(text, targetLang, key, provider, model, handle.signal)
      : await translateText(text, sourceLang, targetLang, key, provider, model, handle.signal);
    log(`${tag} Result:`, first50(reply.translatedText));

    log(`${tag} Step 4: Write clipboard...`);
    try {
      await clipboard.writeText(reply.translatedText);
    } catch (e) {
      // The paste then inserts what the clipboard still holds.
      logError('Failed to write clipboard:', messageOf(e));
    }

    if (!popup) {
      const [command, label, prefix] = terminal
        ? (['simulate_terminal_replace', 'Terminal replace', 'Terminal replace failed: '] as const)
        : (['simulate_paste', 'Paste', 'Paste failed: '] as const);
      log(terminal ? `${tag} Terminal detected - sending Ctrl+C then paste...` : `${tag} Step 5: Simulate paste...`);
      setStatus('pasting');
      await wait(PASTE_WAIT_MS);
      try {
        await invoke(command);
      } catch (e) {
        const m = messageOf(e);
        logError(`${tag} ${label} FAILED:`, m);
        throw new Error(prefix + m);
      }
      log(`${tag} ${label} OK`);
      setStatus('done');
      // The busy flag stays set until then, so a repeated press is ignored.
      setTimeout(() => {
        if (current()) useAppState.getState().reset();
      }, RESET_DELAY_MS);
    } else {
      log('[Translate] Popup mode - showing popup...');
      setStatus('done');
      await invoke('show_popup');
      await wait(POPUP_WAIT_MS);
      const result: TranslationResult = {
        original: text,
        translated: reply.translatedText,
        sourceLang: reply.detectedLang ?? sourceLang,
        targetLang,
      };
      lastResult = result;
      await emit('translation-result', result);
    }

    log(`${tag} SUCCESS!`);
    await sound('success');
  } catch (e) {
    const m = messageOf(e);
    if (/[cC]ancelled/.test(m) || handle.signal.aborted) {
      log(`${tag} Cancelled by user`);
      if (current()) useAppState.getState().setError('Cancelled');
    } else {
      logError(`${tag} ERROR:`, m);
      if (current()) useAppState.getState().setError(m);
      await sound('error');
    }
    if (current()) useAppState.getState().reset();
  }

  if (current() && useAppState.getState().abortController === handle) {
    useAppState.getState().setAbortController(null);
  }
  if (loadingEnabled && loadingOwner === id) {
    try {
      await invoke('hide_loading');
    } catch (e) {
      warn(`${tag} Could not hide loading:`, messageOf(e));
    }
  }
  if (popup && current()) useAppState.getState().setTranslating(false);
}

/** Translate the selection and paste it over it, or show it in the popup. */
export function translate(popupMode = false): Promise<void> {
  return runFlow(popupMode ? 'popup' : 'replace');
}

/** Translate the selection and show it in the popup instead of pasting. */
export function translatePopup(): Promise<void> {
  return runFlow('popup');
}

/** Rewrite the selection with the enhancement prompt and paste it over it. */
export function enhance(): Promise<void> {
  return runFlow('enhance');
}

/** Back to a freshly started page (tests). */
export function resetPipelineForTests(): void {
  lastFlowId = 0;
  loadingOwner = 0;
  lastResult = null;
}
