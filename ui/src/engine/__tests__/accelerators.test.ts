import { describe, expect, it } from 'vitest';
import { detectPlatform } from '../../host/platform';
import { combinationId, defaultAccelerators, LINUX_DESKTOP_BINDINGS, sameCombination } from '../accelerators';

describe('default accelerators', () => {
  const linux = defaultAccelerators('linux');

  it.each(Object.entries(LINUX_DESKTOP_BINDINGS))('on Linux, none is bound by %s out of the box', (_desktop, bound) => {
    const taken = new Set(bound.map((a) => combinationId(a, 'linux')));
    for (const accelerator of Object.values(linux)) expect(taken.has(combinationId(accelerator, 'linux'))).toBe(false);
  });

  it('on Linux, the four differ and each has Ctrl, Alt or Super with a key', () => {
    const ids = Object.values(linux).map((a) => combinationId(a, 'linux'));
    expect(new Set(ids).size).toBe(4);
    for (const id of ids) expect(id).toMatch(/^(ctrl|super|alt)\+.*[A-Z0-9]$/);
  });

  it('the table holds what a fresh Ubuntu or Mint answers to Ctrl+Alt+T, so the old default would fail there', () => {
    for (const desktop of ['GNOME', 'KDE Plasma', 'Xfce', 'Cinnamon', 'MATE'] as const) {
      expect(LINUX_DESKTOP_BINDINGS[desktop].some((a) => sameCombination(a, 'CommandOrControl+Alt+T', 'linux'))).toBe(true);
    }
  });

  it('the Mac keeps Command+Option with T, P and E, and takes O for the screen area', () => {
    expect(defaultAccelerators('mac')).toEqual({
      translate: 'CommandOrControl+Alt+T',
      popup: 'CommandOrControl+Alt+P',
      enhance: 'CommandOrControl+Alt+E',
      'screen-area': 'CommandOrControl+Alt+O',
    });
  });
});

describe('same combination', () => {
  it.each([
    ['CommandOrControl+Alt+T', 'Control+Alt+T', 'linux', true],
    ['CommandOrControl+Alt+T', 'Control+Alt+T', 'mac', false],
    ['Alt+Control+t', 'Control+Alt+T', 'linux', true],
    ['Super+T', 'Meta+T', 'linux', true],
    // the host reads Command as Ctrl on Linux
    ['Command+T', 'Control+T', 'linux', true],
    ['Super+T', 'Control+T', 'linux', false],
    ['Control+Alt+T', 'Control+Alt+Shift+T', 'linux', false],
  ] as const)('%s and %s on %s: %s', (a, b, platform, same) => {
    expect(sameCombination(a, b, platform)).toBe(same);
  });
});

describe('platform detection', () => {
  it.each([
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)' }, 'linux'],
    [{ platform: 'MacIntel', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15' }, 'mac'],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, 'mac'],
    [undefined, 'linux'],
  ] as const)('%o → %s', (nav, platform) => {
    expect(detectPlatform(nav)).toBe(platform);
  });
});
