import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import type { FakeHost, FakeHttpRequest } from '../../testing/fakeHost';
import type { HttpResponse } from '../../host/contract';
import { advance, chatAnswer, freshWorld, settle, settleUntil, type World } from '../../testing/world';
import SettingsWindow from './SettingsWindow';
import { SHOWN_MODELS } from './GeneralTab';

let w: World;
let host: FakeHost;
/** Chat requests (key tests) in the order sent. */
let chats: FakeHttpRequest[];
/** How the stand-in provider answers a key test. */
let answer: (req: FakeHttpRequest) => HttpResponse | Promise<HttpResponse>;
let statusAnswer: HttpResponse;
/** Model-list requests (GET …/models), sent once a key is known to work. */
let listRequests: FakeHttpRequest[];
let listAnswer: HttpResponse;

async function mount() {
  w.renderPage(<SettingsWindow />);
  await settle();
}
const keyField = () => screen.getByLabelText('API key') as HTMLInputElement;
const typeKey = (text: string) => fireEvent.change(keyField(), { target: { value: text } });
const verdict = () => screen.getByTestId('key-test').dataset.state;
const choose = (name: string, value: string) => fireEvent.change(screen.getByRole('combobox', { name }), { target: { value } });
const options = (name: string) =>
  [...(screen.getByRole('combobox', { name }) as HTMLSelectElement).options].filter((o) => !o.hidden).map((o) => o.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  w = freshWorld();
  host = w.fake;
  chats = [];
  answer = () => chatAnswer('Halo');
  statusAnswer = { status: 404, headers: {}, body: '' };
  listRequests = [];
  listAnswer = { status: 404, headers: {}, body: '' };
  host.http = (req) => {
    if (req.url.endsWith('/translate/status')) return statusAnswer;
    if (req.method === 'GET' && req.url.endsWith('/models')) {
      listRequests.push(req);
      return listAnswer;
    }
    chats.push(req);
    return answer(req);
  };
});
afterEach(() => {
  w.stopPage();
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('live key test', () => {
  it('never sends a key under 10 characters and tests once 1.5 s after the typing stops', async () => {
    await mount();
    choose('Provider', 'openai');
    typeKey('sk-123456');
    await advance(5000);
    expect(chats).toHaveLength(0);
    expect(verdict()).toBe('idle');

    for (const key of ['sk-1234567', 'sk-12345678', 'sk-123456789']) {
      typeKey(key);
      await advance(1000);
    }
    expect(chats).toHaveLength(0);
    await advance(499);
    expect(chats).toHaveLength(0);
    await advance(1);
    expect(chats).toHaveLength(1);
    expect(chats[0].url).toBe(host.config.apiRoots.openai + '/chat/completions');
    expect(chats[0].headers.Authorization ?? chats[0].headers.authorization).toBe('Bearer sk-123456789');
    expect(JSON.parse(chats[0].body!)).toMatchObject({ model: 'gpt-4o-mini' });
    await settle();
    expect(verdict()).toBe('valid');
    expect(keyField()).toHaveClass('valid');

    // clearing the field returns to neutral
    typeKey('');
    expect(verdict()).toBe('idle');
    expect(keyField().className).not.toMatch(/valid|invalid/);
  });

  it('shows a failed test as invalid and logs the error', async () => {
    answer = () => ({ status: 401, headers: {}, body: JSON.stringify({ error: { message: 'Invalid API Key' } }) });
    await mount();
    choose('Provider', 'groq');
    typeKey('gsk_abcdefghij');
    await advance(1500);
    await settle();
    expect(verdict()).toBe('invalid');
    expect(keyField()).toHaveClass('invalid');
    expect(w.state().apiKeys.groq).toBe('gsk_abcdefghij');
    expect(w.output.error).toHaveBeenCalledWith('[API Test] Invalid:', expect.anything());
  });

  it('drops a verdict that arrives after the key changed', async () => {
    const pending: ((r: HttpResponse) => void)[] = [];
    answer = () => new Promise((resolve) => pending.push(resolve));
    await mount();
    choose('Provider', 'openai');
    typeKey('sk-firstkey1');
    await advance(1500);
    expect(verdict()).toBe('testing');
    typeKey('sk-secondkey');
    act(() => pending[0](chatAnswer('Halo')));
    await settle();
    expect(verdict()).toBe('idle');
    await advance(1500);
    expect(chats).toHaveLength(2);
    act(() => pending[1]({ status: 401, headers: {}, body: '{}' }));
    await settle();
    expect(verdict()).toBe('invalid');
  });

  it('keeps running while another tab is shown, and keeps the verdict and Show/Hide across tabs', async () => {
    await mount();
    choose('Provider', 'openai');
    typeKey('sk-1234567890');
    fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Feedback' }));
    await advance(1500);
    await settle();
    expect(chats).toHaveLength(1);
    fireEvent.click(screen.getByRole('tab', { name: 'General' }));
    expect(verdict()).toBe('valid');
    expect(keyField().type).toBe('text');
    expect(screen.getByRole('button', { name: 'Hide' })).toBeInTheDocument();
  });

  // A start never pays for a request: the last verdict for the same provider
  // and key comes from the store file, where only a keyed hash of them is kept.
  it('at start sends nothing and shows the remembered verdict of the same key only', async () => {
    host.storeFiles.set('settings.json', { settings: { provider: 'openrouter', model: 'qwen/qwen3-235b-a22b:free' } });
    host.credentials.set('openrouter', 'sk-or-abcdefghijkl');
    await mount();
    await advance(5000);
    expect(chats).toHaveLength(0);
    expect(verdict()).toBe('idle');

    // the user asks: one request, and its verdict is kept as a hash
    fireEvent.click(screen.getByRole('button', { name: 'Test' }));
    await settle();
    expect(chats).toHaveLength(1);
    expect(JSON.parse(chats[0].body!)).toMatchObject({ model: 'qwen/qwen3-235b-a22b:free' });
    expect(verdict()).toBe('valid');
    await settle();
    const kept = JSON.stringify(host.storeFiles.get('settings.json'));
    expect(kept).not.toContain('sk-or-abcdefghijkl');
    expect(host.storeFiles.get('settings.json')?.keyVerdicts).toEqual({
      openrouter: { mac: expect.stringMatching(/^[0-9a-f]{64}$/), verdict: 'valid' },
    });

    // the next start shows it at once, without a request (the same keyring holds the hash's secret)
    const stored = host.storeFiles.get('settings.json')!;
    const keyring = new Map(host.credentials);
    cleanup();
    w = freshWorld();
    host = w.fake;
    host.http = (req) => {
      if (req.url.endsWith('/translate/status')) return statusAnswer;
      // a key known to work has its model list fetched: free, and not a key test
      if (req.method === 'GET' && req.url.endsWith('/models')) return listAnswer;
      chats.push(req);
      return answer(req);
    };
    host.storeFiles.set('settings.json', structuredClone(stored));
    for (const [account, secret] of keyring) host.credentials.set(account, secret);
    chats = [];
    await mount();
    await vi.waitFor(() => expect(verdict()).toBe('valid'));
    await advance(5000);
    expect(chats).toHaveLength(0);

    // another key is not the one remembered: it is tested after the typing
    typeKey('sk-or-zyxwvutsrqpo');
    await settle();
    expect(verdict()).toBe('idle');
    await advance(1500);
    await settle();
    expect(chats).toHaveLength(1);
  });

  it('a provider and key tested before show their verdict again without a request; a model change sends none', async () => {
    answer = () => ({ status: 401, headers: {}, body: '{}' });
    await mount();
    choose('Provider', 'groq');
    typeKey('gsk_abcdefghij');
    await advance(1500);
    await settle();
    expect(verdict()).toBe('invalid');
    choose('Model', 'llama-3.1-8b-instant');
    choose('Provider', 'openai');
    typeKey('sk-1234567890');
    await advance(1500);
    await settle();
    expect(chats).toHaveLength(2);
    choose('Provider', 'groq');
    // The remembered verdict is looked up through a keyed hash (WebCrypto).
    await settleUntil(() => verdict() === 'invalid');
    expect(verdict()).toBe('invalid');
    await advance(5000);
    expect(chats).toHaveLength(2);
  });

  it('"Test" is there for a key long enough and tests at once, also a key just typed', async () => {
    await mount();
    choose('Provider', 'openai');
    const button = screen.getByRole('button', { name: 'Test' });
    typeKey('sk-12345');
    expect(button).toBeDisabled();
    typeKey('sk-1234567890');
    expect(button).toBeEnabled();
    fireEvent.click(button);
    await settle();
    expect(chats).toHaveLength(1);
    expect(verdict()).toBe('valid');
    // the planned test was replaced by the one asked for
    await advance(5000);
    expect(chats).toHaveLength(1);
  });
});

describe('provider and model', () => {
  it('switching groq → openai takes the default model, shows the new key, hides the free tier and re-tests', async () => {
    host.credentials.set('groq', 'gsk_groqkey123');
    host.credentials.set('openai', 'sk-openaikey12');
    await mount();
    choose('Provider', 'groq');
    expect(keyField().value).toBe('gsk_groqkey123');
    expect(keyField().placeholder).toBe('gsk_...');
    expect(screen.getByText('✓ Free tier')).toBeInTheDocument();
    expect(options('Model')).toEqual(['Llama 3.3 70B ✓', 'Llama 3.1 8B (Fast) ✓', 'Mixtral 8x7B ✓']);
    choose('Provider', 'openai');
    expect(w.state().model).toBe('gpt-4o-mini');
    expect(keyField().value).toBe('sk-openaikey12');
    expect(screen.queryByText('✓ Free tier')).toBeNull();
    expect(options('Model')).toEqual(['GPT-4o Mini', 'GPT-4o', 'GPT-4 Turbo']);
    await advance(1500);
    expect(chats.map((c) => c.headers.Authorization ?? c.headers.authorization)).toEqual(['Bearer sk-openaikey12']);
    expect(w.output.log).toHaveBeenCalledWith('[Settings] Provider:', 'openai');
  });

  it('lists the server models with their suffixes while built-in and available', async () => {
    statusAnswer = {
      status: 200,
      headers: {},
      body: JSON.stringify({
        fallbackEnabled: true,
        models: [
          { id: 'g1', name: 'Flash', provider: 'gemini' },
          { id: 'q1', name: 'Llama', provider: 'groq-ish' },
        ],
      }),
    };
    await mount();
    expect(options('Model')).toEqual(['Flash (Gemini) ✓', 'Llama (Groq) ✓']);
    expect(screen.getByText('Ready to use - No API key needed!')).toBeInTheDocument();
    expect(screen.queryByLabelText('API key')).toBeNull();
    choose('Model', 'q1');
    expect(w.state().model).toBe('q1');
    choose('Provider', 'groq');
    expect(options('Model')).toHaveLength(3);
  });

  it('lists the catalog models of the built-in provider while the server list is unavailable', async () => {
    await mount();
    expect(options('Model')).toEqual(['Llama 3.3 70B ✓', 'Llama 3.1 8B (Fast) ✓']);
  });

  it.each(['openai', 'openrouter', 'groq', 'gemini'] as const)('"Get API Key →" opens the key page of %s', async (id) => {
    await mount();
    choose('Provider', id);
    fireEvent.click(screen.getByRole('button', { name: 'Get API Key →' }));
    await settle();
    expect(host.opened).toEqual([host.config.keyPages[id]]);
  });
});

describe('shortcuts summary', () => {
  it('shows the glyphs of the accelerators and the enhance row only while enhance is on', async () => {
    await mount();
    const chips = () => [...document.querySelectorAll('.summary-chip')].map((c) => c.textContent);
    expect(chips()).toEqual(['⌘ ⌥ T', '⌘ ⌥ P']);
    act(() => w.state().setEnhanceEnabled(true));
    expect(chips()).toEqual(['⌘ ⌥ T', '⌘ ⌥ P', '⌘ ⌥ E']);
    expect(screen.getByText('Enhance & Replace')).toBeInTheDocument();
  });
});

describe('languages and start at login', () => {
  it('swaps only while the source is not auto', async () => {
    await mount();
    const swap = screen.getByRole('button', { name: 'Swap languages' });
    expect(swap).toBeDisabled();
    expect(options('Target language')).not.toContain('Auto-detect');
    choose('Source language', 'id');
    choose('Target language', 'en');
    fireEvent.click(swap);
    expect(w.state()).toMatchObject({ sourceLang: 'en', targetLang: 'id' });
    expect(w.output.log).toHaveBeenCalledWith('[Settings] Source Lang:', 'id');
    expect(w.output.log).toHaveBeenCalledWith('[Settings] Target Lang:', 'en');
  });

  it('"Start at Login" stores the switch and sets up or removes the login item', async () => {
    await mount();
    fireEvent.click(screen.getByText('Start at Login'));
    await settle();
    expect(w.state().autoStart).toBe(true);
    expect(host.autostart.enabled).toBe(true);
    fireEvent.click(screen.getByText('Start at Login'));
    await settle();
    expect(w.state().autoStart).toBe(false);
    expect(host.autostart.enabled).toBe(false);
    expect(w.output.log).toHaveBeenCalledWith('[Settings] Auto Start:', true);
  });
});

describe('the built-in entry and the custom provider', () => {
  it('says the built-in entry is not set up, and leads to the choices that work', async () => {
    host.config.apiUrl = '';
    host.config.builtinKey = '';
    await mount();
    expect(screen.queryByText('Ready to use - No API key needed!')).toBeNull();
    expect(screen.getByTestId('builtin-missing').textContent).toContain('Not configured');
    fireEvent.click(screen.getByRole('button', { name: 'Choose a provider that works →' }));
    fireEvent.click(screen.getByRole('button', { name: 'Local server (Ollama, LM Studio, llama.cpp)' }));
    expect(w.state().provider).toBe('custom');
    expect(screen.getByLabelText('Base URL')).toBeInTheDocument();

    // the Tutorial no longer promises it
    fireEvent.click(screen.getByRole('tab', { name: /Tutorial/ }));
    await settle();
    expect(screen.queryByText(/Works instantly!/)).toBeNull();
    expect(screen.getByText(/Not set up in this build/)).toBeInTheDocument();
  });

  it('a configured built-in entry stays ready', async () => {
    await mount();
    expect(screen.getByText('Ready to use - No API key needed!')).toBeInTheDocument();
    expect(screen.queryByTestId('builtin-missing')).toBeNull();
  });

  it('sets up a local server by its preset: checked, its models offered, its name in the status bar', async () => {
    listAnswer = { status: 200, headers: {}, body: JSON.stringify({ data: [{ id: 'qwen2.5:7b' }, { id: 'llama3.2:3b' }] }) };
    await mount();
    choose('Provider', 'custom');
    await settle();
    // choosing the custom provider asks the usual local addresses; these answer
    expect(screen.getByRole('button', { name: 'LM Studio ● running' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'LM Studio ● running' }));
    expect(w.state().model).toBe('qwen2.5:7b');
    await advance(1500);
    expect(listRequests.at(-1)?.url).toBe('http://localhost:1234/v1/models');
    expect(screen.getByTestId('custom-status').textContent).toBe('Connected: 2 models');
    expect(verdict()).toBe('valid');
    const offered = [...document.querySelectorAll('#model-names option')].map((o) => (o as HTMLOptionElement).value);
    expect(offered).toEqual(['qwen2.5:7b', 'llama3.2:3b']);
    fireEvent.change(screen.getByLabelText('Model name'), { target: { value: 'llama3.2:3b' } });
    expect(w.state()).toMatchObject({ model: 'llama3.2:3b', customModel: 'llama3.2:3b', customBaseUrl: 'http://localhost:1234/v1' });
    expect(screen.getByTestId('status-bar').querySelector('.status-provider')?.textContent).toBe('LM Studio');
  });

  it('names the address and what came back when the base URL is wrong, and warns before a key goes over plain http', async () => {
    listAnswer = { status: 200, headers: { 'content-type': 'text/html' }, body: '<html><title>Router</title></html>' };
    await mount();
    choose('Provider', 'custom');
    const base = screen.getByLabelText('Base URL');
    fireEvent.change(base, { target: { value: 'http://192.168.1.1' } });
    fireEvent.blur(base);
    await advance(1500);
    expect(verdict()).toBe('invalid');
    expect(screen.getByTestId('custom-status').textContent).toBe(
      'http://192.168.1.1/models answered with a web page (status 200, "Router"), not an OpenAI-compatible API. Does the base URL end in its API path (often /v1)?',
    );
    expect(screen.queryByRole('alert')).toBeNull();
    typeKey('sk-remote-key-123');
    expect(screen.getByRole('alert').textContent).toContain('sent unencrypted (plain http) to 192.168.1.1');

    fireEvent.change(base, { target: { value: 'ftp://192.168.1.1' } });
    expect(screen.getByText('"ftp://192.168.1.1" is not an http:// or https:// address')).toBeInTheDocument();
  });

  it("offers the provider's own models once the key works, and a typed model name", async () => {
    listAnswer = { status: 200, headers: {}, body: JSON.stringify({ data: [{ id: 'gpt-4o-mini' }, { id: 'gpt-5' }, { id: 'text-embedding-3', type: 'embedding' }] }) };
    await mount();
    choose('Provider', 'openai');
    typeKey('sk-valid-1234567890');
    await advance(1500);
    expect(verdict()).toBe('valid');
    await settle();
    expect(options('Model')).toEqual(['GPT-4o Mini', 'gpt-5']);
    expect(listRequests[0].headers.Authorization).toBe('Bearer sk-valid-1234567890');

    fireEvent.click(screen.getByRole('button', { name: 'Type a model name' }));
    const field = screen.getByLabelText('Model name');
    fireEvent.change(field, { target: { value: 'o3-mini' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(w.state().model).toBe('o3-mini');
  });
});

describe('a provider with a very long model list', () => {
  it('renders a bounded picker for 100,000 names: the first matches of a search, and says how many there are', async () => {
    const ids = Array.from({ length: 100_000 }, (_, i) => `m${i}`);
    listAnswer = { status: 200, headers: {}, body: JSON.stringify({ data: ids.map((id) => ({ id })) }) };
    await mount();
    choose('Provider', 'openrouter');
    typeKey('sk-or-valid-1234567890');
    await advance(1500);
    expect(verdict()).toBe('valid');
    await settle();
    expect(listRequests).toHaveLength(1);
    expect(options('Model')).toHaveLength(SHOWN_MODELS);
    expect(screen.getByTestId('model-count').textContent).toBe(`Showing the first ${SHOWN_MODELS} of 100000 models; type to search`);

    fireEvent.change(screen.getByLabelText('Search models'), { target: { value: 'm4999' } });
    expect(options('Model')).toEqual(['m4999']);
    expect(screen.getByTestId('model-count').textContent).toBe('1 match');
    choose('Model', 'm4999');
    expect(w.state().model).toBe('m4999');

    // typed names are offered from the same bounded matches
    fireEvent.click(screen.getByRole('button', { name: 'Type a model name' }));
    fireEvent.change(screen.getByLabelText('Model name'), { target: { value: 'm1' } });
    expect(document.querySelectorAll('#model-names option').length).toBe(SHOWN_MODELS);
    // the list stays out of the settings file
    expect(JSON.stringify(host.storeFiles.get('settings.json') ?? {})).not.toContain('m4999"');
  });
});

describe('the key page', () => {
  it('a page the host refuses to open is said in the console and a toast', async () => {
    host.config.keyPages.openai = 'file:///etc/passwd';
    await mount();
    choose('Provider', 'openai');
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Get API Key →' }));
    await settle();
    expect(host.opened).toEqual([]);
    expect(w.lines()).toContain('[Settings] Could not open the key page: Refusing to open file:///etc/passwd');
    expect(screen.getByText('The key page was not opened: Refusing to open file:///etc/passwd')).toBeInTheDocument();
  });
});
