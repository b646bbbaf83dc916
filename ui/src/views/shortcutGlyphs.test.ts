import { describe, expect, it } from 'vitest';
import { acceleratorLabel, menuHint, shortcutGlyphs } from './shortcutGlyphs';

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

describe('acceleratorLabel', () => {
  it.each([
    // Linux: the desktop's words, one name for Ctrl however it is stored
    ['linux', 'CommandOrControl+Alt+T', 'Ctrl+Alt+T'],
    ['linux', 'Control+Alt+T', 'Ctrl+Alt+T'],
    ['linux', 'Control+Shift+Y', 'Ctrl+Shift+Y'],
    ['linux', 'Shift+Super+Y', 'Super+Shift+Y'],
    ['linux', 'Control+Super+Alt+Shift+K', 'Super+Ctrl+Alt+Shift+K'],
    ['linux', 'Control+Space', 'Ctrl+Space'],
    ['linux', 'Alt+ArrowUp', 'Alt+Up'],
    ['linux', 'Control+F5', 'Ctrl+F5'],
    ['linux', 'Control++', 'Ctrl++'],
    ['linux', 'CommandOrControl+Shift', 'Ctrl+Shift'],
    // the Mac keeps its glyphs
    ['mac', 'CommandOrControl+Alt+T', '⌘ ⌥ T'],
    ['mac', 'Control+Shift+Y', '⌃ ⇧ Y'],
  ] as const)('%s: %s → %s', (platform, accelerator, label) => {
    expect(acceleratorLabel(accelerator, platform)).toBe(label);
  });

  it('menu hints follow the platform', () => {
    expect(['H', 'Q', 'C'].map((k) => menuHint(k, 'linux'))).toEqual(['Ctrl+H', 'Ctrl+Q', 'Ctrl+C']);
    expect(['H', 'Q', 'C'].map((k) => menuHint(k, 'mac'))).toEqual(['⌘H', '⌘Q', '⌘C']);
  });
});
