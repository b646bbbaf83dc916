// Standing notices of the settings page: a message the status bar keeps shown
// while its cause lasts (for now, a desktop whose keyring cannot hold keys).
import { createStore, type StoreApi } from 'zustand/vanilla';
import { redact } from './redact';

export interface NoticeState {
  /** The message shown in the status bar; null when there is none. */
  message: string | null;
  show(message: string): void;
  /** Removes the message, only if it is still the one shown. */
  clear(message: string): void;
}

export type NoticeStore = StoreApi<NoticeState>;

export const createNotices = (): NoticeStore =>
  createStore<NoticeState>()((set, get) => ({
    message: null,
    show: (message) => set({ message: redact(message) }),
    clear: (message) => {
      if (get().message === redact(message)) set({ message: null });
    },
  }));
