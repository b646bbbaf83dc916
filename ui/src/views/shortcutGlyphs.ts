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
