// The last key test's verdict per provider, kept so that a start shows it
// without a paid request. Only a SHA-256 of provider and key is stored (under
// its own name in the settings store file), never the key.
import type { Services, Store } from '../host/services';
import { warn, messageOf } from './log';

const STORE_FILE = 'settings.json';
const VERDICTS_KEY = 'keyVerdicts';

export type KeyVerdict = 'valid' | 'invalid';

interface Entry {
  hash: string;
  verdict: KeyVerdict;
}

type Remembered = Partial<Record<string, Entry>>;

export async function keyHash(provider: string, key: string): Promise<string> {
  const bytes = new TextEncoder().encode(`${provider}\n${key}`);
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export interface KeyVerdicts {
  /** The verdict last given for exactly this provider and key, if any. */
  recall(provider: string, key: string): Promise<KeyVerdict | null>;
  remember(provider: string, key: string, verdict: KeyVerdict): Promise<void>;
}

export function createKeyVerdicts(services: Pick<Services, 'openStore'>): KeyVerdicts {
  let store: Promise<Store> | null = null;
  const open = () => {
    if (!store) {
      store = services.openStore(STORE_FILE);
      store.catch(() => (store = null));
    }
    return store;
  };
  const read = async (s: Store): Promise<Remembered> => {
    const value = await s.get<Remembered>(VERDICTS_KEY);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  };

  // Writes go one after another, so two verdicts never overwrite each other's provider.
  let writes: Promise<void> = Promise.resolve();

  return {
    async recall(provider, key) {
      try {
        const [entry, hash] = await Promise.all([open().then(read).then((r) => r[provider]), keyHash(provider, key)]);
        return entry && entry.hash === hash && (entry.verdict === 'valid' || entry.verdict === 'invalid') ? entry.verdict : null;
      } catch {
        return null;
      }
    },
    remember(provider, key, verdict) {
      writes = writes.then(async () => {
        try {
          const s = await open();
          const hash = await keyHash(provider, key);
          await s.set(VERDICTS_KEY, { ...(await read(s)), [provider]: { hash, verdict } });
          await s.save();
        } catch (e) {
          warn('[API Test] Could not keep the verdict:', messageOf(e));
        }
      });
      return writes;
    },
  };
}
