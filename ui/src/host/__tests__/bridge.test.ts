import { afterEach, describe, expect, it, vi } from 'vitest';
import { connectHost, emit, HostError, installTransport, invoke, listen, service } from '../bridge';
import { commands, events, routes } from '../contract';
import { createServices } from '../services';
import { webkitTransport } from '../transport';
import { createFakeHost } from '../../testing/fakeHost';

afterEach(() => {
  installTransport(null);
});

describe('a page without a host', () => {
  it.each([
    { call: 'invoke', run: () => invoke(commands.getTargetApp) },
    { call: 'service', run: () => service(routes.clipboard.readText, {}) },
    { call: 'emit', run: () => emit(events.translationCancel) },
    { call: 'listen', run: () => listen(events.loadingStatus, () => undefined) },
  ])('$call fails with a HostError', async ({ run }) => {
    installTransport(null);
    const failure = await run().then(
      () => null,
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(HostError);
    expect((failure as HostError).message).toBe('No connection to the host');
  });
});

describe('calls by symbol', () => {
  it('carry the wire name, the arguments and the payload', async () => {
    const fake = createFakeHost();
    const host = connectHost(fake.transport);
    await host.invoke(commands.playSound, { soundType: 'start' });
    await host.service(routes.credentials.set, { account: 'groq', secret: 's' });
    await host.emit(events.translationCancel);
    await host.emit(events.loadingStatus, { status: 'loading', isEnhancing: false });
    expect(fake.calls.map(({ kind, name, args }) => [kind, name, args])).toEqual([
      ['command', 'play_sound', { soundType: 'start' }],
      ['service', 'credentials.set', { account: 'groq', secret: 's' }],
      ['emit', 'translation-cancel', {}],
      ['emit', 'loading-status', { payload: { status: 'loading', isEnhancing: false } }],
    ]);
  });

  it('events reach their listeners until they stop listening', async () => {
    const fake = createFakeHost();
    const host = connectHost(fake.transport);
    const heard: unknown[] = [];
    const stop = await host.listen(events.translationResult, (e) => heard.push(e.payload));
    await host.listen(events.loadingStatus, () => heard.push('wrong event'));
    fake.deliverEvent('translation-result', { original: 'a' });
    stop();
    fake.deliverEvent('translation-result', { original: 'b' });
    expect(heard).toEqual([{ original: 'a' }]);
  });
});

describe('shortcut pushes', () => {
  it('reach the handler registered last for their accelerator, and none after unregistering', async () => {
    const fake = createFakeHost();
    const { globalShortcut } = createServices(connectHost(fake.transport));
    const heard: string[] = [];
    await globalShortcut.register('Alt+T', (e) => heard.push(`old ${e.state}`));
    await globalShortcut.unregister('Alt+T');
    await globalShortcut.register('Alt+T', (e) => heard.push(`T ${e.shortcut} ${e.state}`));
    await globalShortcut.register('Alt+P', () => heard.push('P'));
    fake.pressShortcut('Alt+T');
    fake.pressShortcut('Alt+T', 'Released');
    await globalShortcut.unregisterAll();
    fake.pressShortcut('Alt+T');
    fake.pressShortcut('Alt+P');
    expect(heard).toEqual(['T Alt+T Pressed', 'T Alt+T Released']);
  });
});

describe('web view transport', () => {
  function transportWith(reply: object) {
    const postMessage = vi.fn(async (_message: string) => JSON.stringify(reply));
    return { postMessage, host: connectHost(webkitTransport({ postMessage })) };
  }

  it('sends kind, name and arguments as one JSON message and gives the value', async () => {
    const { postMessage, host } = transportWith({ ok: true, value: { name: 'XTerm', terminal: true } });
    await expect(host.invoke(commands.getTargetApp)).resolves.toEqual({ name: 'XTerm', terminal: true });
    expect(JSON.parse(postMessage.mock.calls[0][0])).toEqual({ kind: 'command', name: 'get_target_app', args: {} });
  });

  it('turns a failed reply into a HostError with its text and code', async () => {
    const { host } = transportWith({ ok: false, error: 'Request timed out', code: 'timeout' });
    const failure = await host.service(routes.http.cancel, { id: 'r1' }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostError);
    expect(failure).toMatchObject({ message: 'Request timed out', code: 'timeout' });
  });

  it('keeps pushes that arrive before the page listens', async () => {
    const transport = webkitTransport({ postMessage: async () => '{"ok":true}' });
    window.__quillbox!.receive(JSON.stringify({ type: 'event', event: 'translation-cancel' }));
    window.__quillbox!.receive('not JSON');
    const received: unknown[] = [];
    transport.onMessage((m) => received.push(m));
    expect(received).toEqual([{ type: 'event', event: 'translation-cancel' }]);
  });
});
