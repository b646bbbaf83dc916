// How an accelerator is shown. `acceleratorLabel` is the one function every
// view uses: a Mac shows glyphs (⌘ ⌥ T), Linux the desktop's own words
// (Ctrl+Alt+T, Super+Shift+Y), as GNOME and Plasma name the same keys.
import { parseAccelerator } from '../engine/accelerators';
import { type Platform, platform as currentPlatform } from '../host/platform';

/**
 * Display form of an accelerator: modifier names become ⌘ ⌃ ⌥ ⇧ and "+" a space.
 * Only the first occurrence of each name is replaced, and "CommandOrControl" goes
 * first so the "Control" inside it never becomes ⌃.
 */
export function shortcutGlyphs(accelerator: string): string {
  return accelerator
    .replace('CommandOrControl', '⌘')
    .replace('Control', '⌃')
    .replace('Alt', '⌥')
    .replace('Shift', '⇧')
    .replaceAll('+', ' ');
}

const LINUX_MODIFIERS = [
  ['super', 'Super'],
  ['ctrl', 'Ctrl'],
  ['alt', 'Alt'],
  ['shift', 'Shift'],
] as const;

const LINUX_KEYS: Record<string, string> = {
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  ' ': 'Space',
};

/** Linux form: the desktop's modifier names in its order, joined by "+". */
function linuxLabel(accelerator: string): string {
  const { modifiers, key } = parseAccelerator(accelerator, 'linux');
  const words: string[] = LINUX_MODIFIERS.filter(([m]) => modifiers.has(m)).map(([, word]) => word);
  if (key) words.push(LINUX_KEYS[key] ?? (key.length === 1 ? key.toUpperCase() : key));
  return words.join('+');
}

/** An accelerator as this platform shows it. */
export function acceleratorLabel(accelerator: string, platform: Platform = currentPlatform()): string {
  return platform === 'mac' ? shortcutGlyphs(accelerator) : linuxLabel(accelerator);
}

/**
 * An accelerator in running text (toasts): the stored text on a Mac, where the
 * glyphs stand beside it, the desktop's words on Linux.
 */
export function acceleratorText(accelerator: string, platform: Platform = currentPlatform()): string {
  return platform === 'mac' ? accelerator : linuxLabel(accelerator);
}

/** A menu's key hint: ⌘H on a Mac, Ctrl+H on Linux. */
export function menuHint(key: string, platform: Platform = currentPlatform()): string {
  return platform === 'mac' ? `⌘${key}` : `Ctrl+${key}`;
}
