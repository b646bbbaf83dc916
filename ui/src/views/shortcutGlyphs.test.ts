import { describe, expect, it } from 'vitest';
import { shortcutGlyphs } from './shortcutGlyphs';

describe('shortcutGlyphs', () => {
  it.each([
    ['CommandOrControl+Alt+T', '⌘ ⌥ T'],
    ['Control+Shift+Space', '⌃ ⇧ Space'],
    ['CommandOrControl+Shift+K', '⌘ ⇧ K'],
    ['Alt+Shift+F1', '⌥ ⇧ F1'],
    ['CommandOrControl+Control+K', '⌘ ⌃ K'],
    ['CommandOrControl+Shift', '⌘ ⇧'],
    // only the first occurrence of each name
    ['Alt+Alt', '⌥ Alt'],
    ['F5', 'F5'],
    ['', ''],
  ])('%s → %s', (accelerator, glyphs) => {
    expect(shortcutGlyphs(accelerator)).toBe(glyphs);
  });
});
