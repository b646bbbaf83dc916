import { useEffect } from 'react';
import { platform } from '../../host/platform';
import type { MenuAction } from './TitleBar';

const KEYS: Record<string, MenuAction> = { h: 'hide', q: 'quit', c: 'copy-logs' };

/** Whether the user is copying something of their own: a selection or a text field. */
function copyingOwnText(): boolean {
  const active = document.activeElement;
  if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) return true;
  if (active instanceof HTMLElement && active.isContentEditable) return true;
  return !!document.getSelection()?.toString();
}

/**
 * The keys the menus name (Ctrl+H, Ctrl+Q, Ctrl+C; ⌘ on a Mac) work while the
 * window has the focus. Ctrl+C copies the logs only when there is nothing else
 * to copy, so copying a selection or a field keeps working. The recorder takes
 * the keys before this handler while it records.
 */
export function useMenuKeys(onAction: (action: MenuAction) => void): void {
  useEffect(() => {
    const mac = platform() === 'mac';
    const onKey = (e: KeyboardEvent) => {
      const primary = mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
      if (!primary || e.altKey || e.shiftKey || e.repeat) return;
      const action = KEYS[e.key.toLowerCase()];
      if (!action) return;
      if (action === 'copy-logs' && copyingOwnText()) return;
      e.preventDefault();
      onAction(action);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onAction]);
}
