// The page's one way to the host: host commands, platform-service routes and the
// event bus, each named by a symbol of ./contract. Nothing else in the UI knows
// how calls are carried.
import type { ArgsOf, BusEventName, Command, Route, ShortcutState } from './contract';
import { type HostMessage, HostError, type Transport } from './transport';

export { HostError, hasHostCode, hostErrorCode } from './transport';
export type { HostMessage, Transport } from './transport';

export interface BusEvent<T = unknown> {
  event: string;
  payload: T;
}

/** A press or release of a registered accelerator, as the host pushes it. */
export interface ShortcutEvent {
  shortcut: string;
  state: ShortcutState;
}

export interface Host {
  /** Calls a host command. Rejects with a HostError carrying the host's error text. */
  invoke<A, R>(command: Command<A, R>, ...args: ArgsOf<A>): Promise<R>;
  /** Calls a platform-service route. */
  service<A, R>(route: Route<A, R>, ...args: ArgsOf<A>): Promise<R>;
  /** Emits an event to every listener in every window, this page included. */
  emit<P>(event: BusEventName<P>, ...payload: ArgsOf<P>): Promise<void>;
  /** Listens for an event from any window; resolves to the function that stops listening. */
  listen<P>(event: BusEventName<P>, handler: (e: BusEvent<P>) => void): Promise<() => void>;
  /** Receives the pushes of one accelerator; returns the function that stops receiving. */
  onShortcut(accelerator: string, handler: (e: ShortcutEvent) => void): () => void;
}

type Handler = (value: any) => void;

/** A host over one transport, with the registry of this page's event and shortcut listeners. */
export function connectHost(transport: Transport): Host {
  const eventListeners = new Map<string, Set<Handler>>();
  const shortcutListeners = new Map<string, Set<Handler>>();

  const add = (registry: Map<string, Set<Handler>>, key: string, handler: Handler) => {
    let set = registry.get(key);
    if (!set) registry.set(key, (set = new Set()));
    set.add(handler);
    return () => void registry.get(key)?.delete(handler);
  };
  const dispatch = (registry: Map<string, Set<Handler>>, key: string, value: unknown) => {
    for (const h of [...(registry.get(key) ?? [])]) h(value);
  };

  transport.onMessage((message: HostMessage) => {
    if (message.type === 'event') {
      dispatch(eventListeners, message.event, { event: message.event, payload: message.payload });
    } else if (message.type === 'shortcut') {
      const e: ShortcutEvent = { shortcut: message.accelerator, state: message.state };
      dispatch(shortcutListeners, message.accelerator, e);
    }
  });

  const argsOf = (args: unknown[]) => (args[0] ?? {}) as Record<string, unknown>;
  return {
    invoke: (command, ...args) => transport.call('command', command.name, argsOf(args)) as Promise<any>,
    service: (route, ...args) => transport.call('service', route.name, argsOf(args)) as Promise<any>,
    async emit(event, ...payload) {
      await transport.call('emit', event.name, payload.length === 0 || payload[0] === undefined ? {} : { payload: payload[0] });
    },
    async listen(event, handler) {
      return add(eventListeners, event.name, handler);
    },
    onShortcut: (accelerator, handler) => add(shortcutListeners, accelerator, handler),
  };
}

let installed: Host | null = null;

/** Connects this page to the host (main.tsx installs the web view's transport); null disconnects. */
export function installTransport(transport: Transport | null): void {
  installed = transport ? connectHost(transport) : null;
}

function connected(): Host {
  if (!installed) throw new HostError('No connection to the host', 'no_host');
  return installed;
}

/**
 * The host of this page, whichever transport is installed. With none, every
 * call fails with a HostError: a page that has lost its host says so.
 */
export const pageHost: Host = {
  invoke: async (command, ...args) => connected().invoke(command, ...args),
  service: async (route, ...args) => connected().service(route, ...args),
  emit: async (event, ...payload) => connected().emit(event, ...payload),
  listen: async (event, handler) => connected().listen(event, handler),
  onShortcut: (accelerator, handler) => connected().onShortcut(accelerator, handler),
};

export const { invoke, service, emit, listen } = pageHost;
