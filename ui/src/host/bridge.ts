// The page's one way to the host: the twelve commands, the event bus and the
// platform-service routes. Nothing else in the UI knows how calls are carried.
import { type HostMessage, type Transport, webkitTransport } from './transport';
import { createFakeHost } from './fake';

export { HostError } from './transport';
export type { HostMessage, Transport } from './transport';

export type CommandName =
  | 'show_settings_window'
  | 'hide_settings_window'
  | 'show_popup'
  | 'hide_popup'
  | 'show_loading'
  | 'hide_loading'
  | 'play_sound'
  | 'save_active_app'
  | 'get_target_app'
  | 'simulate_copy'
  | 'simulate_paste'
  | 'simulate_terminal_replace';

export interface BusEvent<T = unknown> {
  event: string;
  payload: T;
}

type EventHandler = (event: BusEvent<any>) => void;
type ShortcutHandler = (accelerator: string, state: 'Pressed' | 'Released') => void;

let transport: Transport | null = null;
const eventHandlers = new Map<string, Set<EventHandler>>();
let shortcutHandler: ShortcutHandler | null = null;

function receive(message: HostMessage): void {
  if (message.type === 'event') {
    for (const h of [...(eventHandlers.get(message.event) ?? [])]) {
      h({ event: message.event, payload: message.payload as unknown });
    }
  } else if (message.type === 'shortcut') {
    shortcutHandler?.(message.accelerator, message.state);
  }
}

function defaultTransport(): Transport {
  const handler = typeof window !== 'undefined' ? window.webkit?.messageHandlers?.quillbox : undefined;
  return handler ? webkitTransport(handler) : createFakeHost().transport;
}

/** Replaces the transport (tests install the fake here). Clears all listeners. */
export function setTransport(next: Transport): void {
  transport = next;
  eventHandlers.clear();
  shortcutHandler = null;
  next.onMessage(receive);
}

function current(): Transport {
  if (!transport) setTransport(defaultTransport());
  return transport!;
}

/** Calls one of the twelve host commands. Rejects with the host's error text. */
export function invoke<T = null>(name: CommandName, args: Record<string, unknown> = {}): Promise<T> {
  return current().call('command', name, args) as Promise<T>;
}

/** Calls a platform-service route ("clipboard.read_text", ...). */
export function service<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().call('service', name, args) as Promise<T>;
}

/** Emits an event to every listener in every window, this page included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await current().call('emit', event, payload === undefined ? {} : { payload });
}

/** Listens for an event from any window; resolves to the function that stops listening. */
export async function listen<T = unknown>(event: string, handler: (e: BusEvent<T>) => void): Promise<() => void> {
  current();
  let set = eventHandlers.get(event);
  if (!set) eventHandlers.set(event, (set = new Set()));
  const h = handler as EventHandler;
  set.add(h);
  return () => {
    eventHandlers.get(event)?.delete(h);
  };
}

/** The receiver of global-shortcut events for this page (used by ./services). */
export function onShortcutEvent(handler: ShortcutHandler | null): void {
  current();
  shortcutHandler = handler;
}
