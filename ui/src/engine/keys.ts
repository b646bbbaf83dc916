// The API keys in the credential store. What the store is known to hold is
// tracked per provider, so that a key that could not be read is never taken
// for "no key": it is neither deleted nor overwritten until a read succeeds or
// the user types a key of their own, and it is read again until a read works.
// Without a Secret Service, or with a keyring that did not unlock, the keys
// typed stay in memory for the session only, and the user is told which.
import { hostErrorCode } from '../host/bridge';
import { isKeyringFailure, type KeyringFailure } from '../host/contract';
import type { Services } from '../host/services';
import type { NoticeStore } from './notices';
import { KEY_STORE_IDS, needsOwnKey, type ProviderId } from './providers';
import type { ApiKeys, AppStateStore } from './state';
import { error as logError, log, messageOf, warn } from './log';

export const KEYRING_NOTICE =
  'API keys cannot be stored on this desktop: no Secret Service (such as GNOME Keyring or KWallet) is running. ' +
  'Keys you type are kept until the app quits.';

/** A Secret Service is there, but its keyring did not unlock (the prompt dismissed, failed or timed out). */
export const KEYRING_LOCKED_NOTICE =
  'The keyring did not unlock: API keys cannot be read or saved until it is unlocked. ' +
  'Keys you type are kept until the app quits.';

/** The keyring failures that last: no Secret Service, or a keyring that stays locked. */
type KeyringRefusal = Exclude<KeyringFailure, 'keyring_timeout'>;
const NOTICE: Record<KeyringRefusal, string> = { keyring_unavailable: KEYRING_NOTICE, keyring_locked: KEYRING_LOCKED_NOTICE };
const isRefusal = (code: KeyringFailure | undefined): code is KeyringRefusal => code !== undefined && code in NOTICE;

/** Waits before each further read of keys that could not be read; the last repeats. */
export const KEY_READ_RETRY_MS = [5_000, 15_000, 60_000] as const;

const isText = (v: unknown): v is string => typeof v === 'string' && v.length > 0;

function codeOf(e: unknown): KeyringFailure | undefined {
  const code = hostErrorCode(e);
  return isKeyringFailure(code) ? code : undefined;
}

export interface CredentialKeys {
  /** Marks keys as not read yet: from now on a save leaves them alone. */
  expect(ids: readonly ProviderId[]): void;
  /** Reads every key not read yet; failures leave them unread. Never fails. */
  read(): Promise<void>;
  /** Stores keys found in the settings file. Never fails. */
  adopt(keys: Partial<ApiKeys>): Promise<void>;
  /**
   * Writes the keys that differ from what the store holds. An unread key that
   * the user has not replaced is skipped. Without a Secret Service the keys stay
   * in memory and the write counts as done; any other failure is thrown.
   */
  write(keys: ApiKeys): Promise<void>;
  /** Whether the credential store is known to hold this key for this provider. */
  holds(id: ProviderId, key: string | null): boolean;
  /** Reads the unread keys again now (the settings window was shown). */
  retryNow(): void;
  /** Keeps reading unread keys on the retry schedule until stopped. */
  watch(): () => void;
}

/** What the user is told about the credential store: its notice in the status bar, the console, a notification. */
interface KeyringReport {
  /** One console line per session and cause; a desktop notification once a key the user needs (`urgent`) is affected. */
  refused(code: KeyringRefusal, urgent: boolean): void;
  /** The store answered: its notices go. */
  works(): void;
}

function createKeyringReport(services: Pick<Services, 'notification'>, notices: NoticeStore): KeyringReport {
  const logged = new Set<string>();
  let notified = false;
  return {
    refused(code, urgent) {
      const notice = NOTICE[code];
      notices.getState().show(notice);
      if (!logged.has(notice)) {
        logged.add(notice);
        warn(notice);
      }
      if (urgent && !notified) {
        notified = true;
        void services.notification.notify('LumoTranslate', notice).catch(() => undefined);
      }
    },
    works() {
      notices.getState().clear(KEYRING_NOTICE);
      notices.getState().clear(KEYRING_LOCKED_NOTICE);
    },
  };
}

/** Reads of the unread keys: one at a time, again on the retry schedule while watched, at once on request. */
interface Rereads {
  read(): Promise<void>;
  now(): void;
  watch(): () => void;
}

function createRereads(pending: () => boolean, readOnce: () => Promise<void>): Rereads {
  let reading: Promise<void> | null = null;
  let watchers = 0;
  let retries = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;

  /** The next read, while someone watches and a key is still unread. */
  function schedule(): void {
    clearTimeout(timer);
    timer = undefined;
    if (watchers === 0 || !pending()) return;
    const wait = KEY_READ_RETRY_MS[Math.min(retries, KEY_READ_RETRY_MS.length - 1)];
    timer = setTimeout(() => {
      timer = undefined;
      retries++;
      void read();
    }, wait);
  }

  function read(): Promise<void> {
    reading ??= readOnce().finally(() => {
      reading = null;
      schedule();
    });
    return reading;
  }

  return {
    read,
    now() {
      if (!pending()) return;
      clearTimeout(timer);
      timer = undefined;
      void read();
    },
    watch() {
      watchers++;
      // A read under way schedules the next one when it ends.
      if (!reading && timer === undefined) schedule();
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        watchers--;
        if (watchers === 0) {
          clearTimeout(timer);
          timer = undefined;
        }
      };
    },
  };
}

export function createCredentialKeys(
  state: AppStateStore,
  services: Pick<Services, 'credentials' | 'notification'>,
  notices: NoticeStore,
): CredentialKeys {
  const { credentials } = services;
  /** What the credential store holds per provider (null: no entry); absent: unknown. */
  const held = new Map<ProviderId, string | null>();
  /** Keys not read yet, with the value the page held for them when that was noted. */
  const unread = new Map<ProviderId, string | null>();

  const keyring = createKeyringReport(services, notices);
  let initialRead = true;

  /** Whether the chosen provider needs a key of the user's. */
  const needsKey = () => needsOwnKey(state.getState().provider) || state.getState().provider === 'custom';

  const rereads = createRereads(
    () => unread.size > 0,
    () =>
      readUnread().finally(() => {
        initialRead = false;
      }),
  );

  async function readUnread(): Promise<void> {
    const wasUnread = unread.size;
    for (const id of KEY_STORE_IDS) {
      if (!unread.has(id)) continue;
      try {
        const key = await credentials.get(id);
        keyring.works();
        if (!unread.has(id)) continue; // the user's key took its place meanwhile
        const noted = unread.get(id) as string | null;
        unread.delete(id);
        const value = isText(key) ? key : null;
        held.set(id, value);
        // A key typed while the read was under way stays.
        if (value !== null && state.getState().apiKeys[id] === noted) {
          state.setState((st) => ({ apiKeys: { ...st.apiKeys, [id]: value } }));
        }
      } catch (e) {
        const code = codeOf(e);
        if (isRefusal(code)) keyring.refused(code, needsKey());
        else if (initialRead) logError('[Settings] Could not read API key from the credential store:', id, messageOf(e));
        // The store answers every entry alike: a second call would wait out the same limit.
        if (code) break;
      }
    }
    if (!initialRead && wasUnread > 0 && unread.size === 0) log('[Settings] API keys read from the credential store');
  }

  async function adopt(keys: Partial<ApiKeys>): Promise<void> {
    for (const id of KEY_STORE_IDS) {
      const key = keys[id];
      if (!isText(key)) continue;
      try {
        await credentials.set(id, key);
        keyring.works();
        held.set(id, key);
      } catch (e) {
        const code = codeOf(e);
        if (isRefusal(code)) keyring.refused(code, true);
        else warn('[Settings] Could not move API keys to the credential store:', messageOf(e));
        if (code) break;
      }
    }
  }

  async function write(keys: ApiKeys): Promise<void> {
    let failure: unknown = null;
    let blocked = false;
    for (const id of KEY_STORE_IDS) {
      const now = keys[id];
      const want = isText(now) ? now : null;
      if (unread.has(id)) {
        if (now === unread.get(id)) continue;
        // The user's own key replaces the one that could not be read.
        unread.delete(id);
      }
      if (held.has(id) && held.get(id) === want) continue;
      if (blocked) continue;
      try {
        if (want !== null) await credentials.set(id, want);
        else await credentials.delete(id);
        keyring.works();
        held.set(id, want);
      } catch (e) {
        held.delete(id);
        const code = codeOf(e);
        if (isRefusal(code)) keyring.refused(code, want !== null);
        else failure ??= e;
        if (code) blocked = true;
      }
    }
    if (failure !== null) throw failure;
  }

  return {
    expect(ids) {
      for (const id of ids) if (!held.has(id)) unread.set(id, state.getState().apiKeys[id]);
    },
    read: rereads.read,
    adopt,
    write,
    holds: (id, key) => held.get(id) === key,
    retryNow: rereads.now,
    watch: rereads.watch,
  };
}
