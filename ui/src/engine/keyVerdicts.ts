// The last key test's verdict per provider, kept so that a start shows it
// without a paid request. The settings store file (under its own name) holds
// only an HMAC-SHA-256 of provider and key, never the key; the HMAC's secret
// is 32 random bytes kept in the credential store, so the file alone cannot
// confirm a guessed key. Without a credential store the verdicts are kept for
// this session only. Entries of the earlier unkeyed form are dropped: such a
// key is tested again once.
import type { Services, Store } from '../host/services';
import { log, warn, messageOf } from './log';

const STORE_FILE = 'settings.json';
const VERDICTS_KEY = 'keyVerdicts';
/** The credential-store entry holding the HMAC's secret (base64). */
export const VERDICT_SECRET_ACCOUNT = 'key-verdicts-secret';

export type KeyVerdict = 'valid' | 'invalid';

interface Entry {
  /** HMAC-SHA-256 of "provider\nkey", hex. */
  mac: string;
  verdict: KeyVerdict;
}

type Remembered = Partial<Record<string, Entry>>;

const isEntry = (e: unknown): e is Entry =>
  !!e &&
  typeof e === 'object' &&
  typeof (e as Entry).mac === 'string' &&
  ((e as Entry).verdict === 'valid' || (e as Entry).verdict === 'invalid');

/** The HMAC key from its base64 text; null when the text is not 32 bytes. */
async function importSecret(encoded: string): Promise<CryptoKey | null> {
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
  if (bytes.length !== 32) return null;
  return crypto.subtle.importKey('raw', bytes, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
}

export async function keyMac(secret: CryptoKey, provider: string, key: string): Promise<string> {
  const mac = await crypto.subtle.sign('HMAC', secret, new TextEncoder().encode(`${provider}\n${key}`));
  return [...new Uint8Array(mac)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export interface KeyVerdicts {
  /** The verdict last given for exactly this provider and key, if any. */
  recall(provider: string, key: string): Promise<KeyVerdict | null>;
  remember(provider: string, key: string, verdict: KeyVerdict): Promise<void>;
}

export function createKeyVerdicts(services: Pick<Services, 'openStore' | 'credentials'>): KeyVerdicts {
  let store: Promise<Store> | null = null;
  const open = () => {
    if (!store) {
      store = services.openStore(STORE_FILE).then(async (s) => {
        await dropUnkeyed(s);
        return s;
      });
      store.catch(() => (store = null));
    }
    return store;
  };
  const read = async (s: Store): Promise<Remembered> => {
    const value = await s.get<Record<string, unknown>>(VERDICTS_KEY);
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    return Object.fromEntries(Object.entries(value).filter(([, e]) => isEntry(e))) as Remembered;
  };
  /** Removes entries of the unkeyed form from the file. */
  async function dropUnkeyed(s: Store): Promise<void> {
    const value = await s.get<Record<string, unknown>>(VERDICTS_KEY);
    if (!value || typeof value !== 'object') return;
    const kept = await read(s);
    if (Array.isArray(value) || Object.keys(kept).length !== Object.keys(value).length) {
      await s.set(VERDICTS_KEY, kept);
      await s.save();
    }
  }

  // The secret: read once, made once when there is none. Null without a
  // usable credential store (then verdicts live in `session` only).
  let secret: Promise<CryptoKey | null> | null = null;
  const session = new Map<string, { key: string; verdict: KeyVerdict }>();
  const theSecret = () =>
    (secret ??= (async () => {
      try {
        const held = await services.credentials.get(VERDICT_SECRET_ACCOUNT);
        const known = held ? await importSecret(held) : null;
        if (known) return known;
        const bytes = crypto.getRandomValues(new Uint8Array(32));
        const encoded = btoa(String.fromCharCode(...bytes));
        await services.credentials.set(VERDICT_SECRET_ACCOUNT, encoded);
        return await importSecret(encoded);
      } catch (e) {
        // A missing or locked credential store is told once, by the keys' notice.
        const code = (e as { code?: unknown } | null)?.code;
        if (typeof code !== 'string' || !code.startsWith('keyring_')) {
          log('[API Test] Key test verdicts are kept until the app quits:', messageOf(e));
        }
        return null;
      }
    })());

  // Writes go one after another, so two verdicts never overwrite each other's provider.
  let writes: Promise<void> = Promise.resolve();

  return {
    async recall(provider, key) {
      try {
        // Unkeyed entries go from the file whether or not a secret can be had.
        void open().catch(() => undefined);
        const k = await theSecret();
        if (!k) {
          const entry = session.get(provider);
          return entry && entry.key === key ? entry.verdict : null;
        }
        const [entry, mac] = await Promise.all([open().then(read).then((r) => r[provider]), keyMac(k, provider, key)]);
        return entry && entry.mac === mac ? entry.verdict : null;
      } catch {
        return null;
      }
    },
    remember(provider, key, verdict) {
      writes = writes.then(async () => {
        try {
          const k = await theSecret();
          if (!k) {
            // In memory only: the page's own memory holds the key anyway.
            session.set(provider, { key, verdict });
            return;
          }
          const s = await open();
          const mac = await keyMac(k, provider, key);
          await s.set(VERDICTS_KEY, { ...(await read(s)), [provider]: { mac, verdict } });
          await s.save();
        } catch (e) {
          warn('[API Test] Could not keep the verdict:', messageOf(e));
        }
      });
      return writes;
    },
  };
}
