import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createServices } from '../../host/services';
import { pageHost } from '../../host/bridge';
import { createKeyVerdicts, VERDICT_SECRET_ACCOUNT } from '../keyVerdicts';
import { freshWorld, type World } from '../../testing/world';

const KEY = 'sk-or-abcdefghijkl';

let w: World;
beforeEach(() => {
  w = freshWorld();
});
afterEach(() => vi.restoreAllMocks());

/** A new page on the same host: nothing kept in memory from before. */
const nextStart = () => createKeyVerdicts(createServices(pageHost));
const kept = () => w.fake.storeFiles.get('settings.json')?.keyVerdicts as Record<string, { mac: string; verdict: string }>;

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

describe('remembered key verdicts', () => {
  it('are keyed by a secret in the credential store, so settings.json alone confirms no key', async () => {
    const verdicts = nextStart();
    await verdicts.remember('openrouter', KEY, 'valid');
    await verdicts.remember('groq', 'gsk_wrong', 'invalid');

    const secret = w.fake.credentials.get(VERDICT_SECRET_ACCOUNT)!;
    expect(atob(secret)).toHaveLength(32);
    // made once, then read
    expect(w.fake.callsOf('credentials.set').filter((c) => c.args.account === VERDICT_SECRET_ACCOUNT)).toHaveLength(1);

    const file = JSON.stringify(w.fake.storeFiles.get('settings.json'));
    expect(file).not.toContain(KEY);
    expect(file).not.toContain(secret);
    expect(kept().openrouter).toEqual({ mac: expect.stringMatching(/^[0-9a-f]{64}$/), verdict: 'valid' });
    // not the unkeyed digest a guess could be checked against
    expect(kept().openrouter.mac).not.toBe(await sha256Hex(`openrouter\n${KEY}`));

    // the next start knows them, for exactly this provider and key
    const later = nextStart();
    expect(await later.recall('openrouter', KEY)).toBe('valid');
    expect(await later.recall('groq', 'gsk_wrong')).toBe('invalid');
    expect(await later.recall('openrouter', 'sk-or-other')).toBeNull();
    expect(await later.recall('openai', KEY)).toBeNull();

    // the same file with another keyring's secret confirms nothing
    w.fake.credentials.set(VERDICT_SECRET_ACCOUNT, btoa(String.fromCharCode(...new Uint8Array(32).fill(7))));
    expect(await nextStart().recall('openrouter', KEY)).toBeNull();
  });

  it('of the old unkeyed form are dropped from the file, and the key is tested again', async () => {
    w.fake.storeFiles.set('settings.json', {
      settings: { provider: 'openrouter' },
      keyVerdicts: { openrouter: { hash: await sha256Hex(`openrouter\n${KEY}`), verdict: 'valid' } },
    });
    const verdicts = nextStart();
    expect(await verdicts.recall('openrouter', KEY)).toBeNull();
    await vi.waitFor(() => expect(kept()).toEqual({}));
    expect(w.fake.storeFiles.get('settings.json')?.settings).toEqual({ provider: 'openrouter' });

    await verdicts.remember('openrouter', KEY, 'valid');
    expect(await nextStart().recall('openrouter', KEY)).toBe('valid');
  });

  it.each(['unavailable', 'unlock-refused'] as const)(
    'with a keyring that is %s are kept for the session only, never in the file',
    async (state) => {
      w.fake.keyring.state = state;
      const verdicts = nextStart();
      await verdicts.remember('openrouter', KEY, 'valid');
      expect(await verdicts.recall('openrouter', KEY)).toBe('valid');
      expect(await verdicts.recall('openrouter', 'sk-or-other')).toBeNull();
      expect(w.fake.storeFiles.get('settings.json')?.keyVerdicts).toBeUndefined();
      expect(w.fake.callsOf('store.save')).toHaveLength(0);
      expect(w.logs.filter((l) => l.level !== 'log')).toEqual([]);

      w.fake.keyring.state = 'ok';
      expect(await nextStart().recall('openrouter', KEY)).toBeNull();
    },
  );
});
