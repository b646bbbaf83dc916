// How calls reach the host: the web view's script message handler. Tests (and
// the dev server, on request) carry them to the in-memory host of ../testing.
import { type HostErrorCode, isHostErrorCode } from './contract';

export type CallKind = 'command' | 'service' | 'emit';

export interface HostMessageEvent {
  type: 'event';
  event: string;
  payload?: unknown;
}

export interface HostMessageShortcut {
  type: 'shortcut';
  accelerator: string;
  state: 'Pressed' | 'Released';
}

export type HostMessage = HostMessageEvent | HostMessageShortcut;

export interface Transport {
  /** Sends one call; resolves with its value or rejects with a HostError. */
  call(kind: CallKind, name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers the receiver of messages the host pushes to this page. */
  onMessage(receiver: (message: HostMessage) => void): void;
}

/** A failed host call: `message` is the host's error text, `code` its kind when known. */
export class HostError extends Error {
  readonly code: string | undefined;
  constructor(message: string, code?: string) {
    super(message);
    this.name = 'HostError';
    this.code = code || undefined;
  }
}

/** The host's error kind of a failure, when it is a HostError that names one. */
export function hostErrorCode(e: unknown): HostErrorCode | undefined {
  return e instanceof HostError && isHostErrorCode(e.code) ? e.code : undefined;
}

/** Whether a failure is the host's error of this kind. */
export function hasHostCode(e: unknown, code: HostErrorCode): e is HostError {
  return hostErrorCode(e) === code;
}

interface WebkitHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebkitHandler | undefined> };
    __quillbox?: { receive(message: string): void };
  }
}

interface WireReply {
  ok: boolean;
  value?: unknown;
  error?: string;
  code?: string;
}

/** The web view's transport: postMessage with a reply promise, pushes via window.__quillbox. */
export function webkitTransport(handler: WebkitHandler): Transport {
  let receiver: ((m: HostMessage) => void) | null = null;
  const queued: HostMessage[] = [];
  window.__quillbox = {
    receive(text: string) {
      let message: HostMessage;
      try {
        message = JSON.parse(text) as HostMessage;
      } catch {
        return;
      }
      if (receiver) receiver(message);
      else queued.push(message);
    },
  };
  return {
    async call(kind, name, args) {
      const raw = await handler.postMessage(JSON.stringify({ kind, name, args }));
      const reply = JSON.parse(String(raw)) as WireReply;
      if (!reply.ok) throw new HostError(reply.error ?? 'Unknown host error', reply.code);
      return reply.value ?? null;
    },
    onMessage(r) {
      receiver = r;
      for (const m of queued.splice(0)) r(m);
    },
  };
}
