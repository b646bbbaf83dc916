// Turning key events into an accelerator, and deciding whether it can be one.
import { ACTION_NAMES, parseAccelerator, sameCombination } from '../../engine/accelerators';
import type { Platform } from '../../host/platform';

export type KeyEventLike = Pick<KeyboardEvent, 'key' | 'code' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>;

/** Keys that only modify: they are never the key of a shortcut. AltGr is one of them. */
const MODIFIER_KEYS = new Set([
  'Meta', 'OS', 'Super', 'Hyper', 'Control', 'Alt', 'AltGraph', 'Shift',
  'CapsLock', 'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Symbol', 'SymbolLock',
]);
/** Key values that name no key a desktop could grab. */
const NO_KEY = new Set(['Dead', 'Unidentified', 'Process', 'Compose']);

/**
 * The Super key. WebKitGTK reports it as key "Super", code "OSLeft"/"OSRight",
 * with metaKey false on it and on every key pressed while it is held; other
 * engines say "Meta"/"OS" and set metaKey.
 */
function isSuperKey(e: Pick<KeyboardEvent, 'key' | 'code'>): boolean {
  return ['Super', 'Meta', 'OS', 'Hyper'].includes(e.key) || /^(?:OS|Meta)(?:Left|Right)$/.test(e.code);
}

/**
 * The key part of a key event, or null for a modifier key. Letters and digits
 * come from the physical key, so Option-T gives "T" on every layout (its key
 * value would be "†" on a Mac); the space bar is "Space".
 */
export function keyPart(e: Pick<KeyboardEvent, 'key' | 'code'>): string | null {
  if (MODIFIER_KEYS.has(e.key) || isSuperKey(e)) return null;
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
  if (letterOrDigit) return letterOrDigit[1] ?? letterOrDigit[2];
  if (e.code === 'Space' || e.key === ' ') return 'Space';
  if (NO_KEY.has(e.key) || !e.key) return null;
  return e.key.length === 1 ? e.key.toUpperCase() : e.key;
}

/**
 * The accelerator parts one key-down shows. On a Mac, Command is stored as
 * "CommandOrControl" and wins over Control. On Linux, Ctrl is "Control" and
 * Super is "Super", from the event's flag or from a Super key seen held; Alt
 * comes from the Alt flag only, so AltGr adds nothing.
 */
export function capturedParts(e: KeyEventLike, platform: Platform, superHeld = false): string[] {
  const parts: string[] = [];
  if (platform === 'mac') {
    if (e.metaKey) parts.push('CommandOrControl');
    else if (e.ctrlKey) parts.push('Control');
  } else {
    if (e.ctrlKey) parts.push('Control');
    if (e.metaKey || superHeld || isSuperKey(e)) parts.push('Super');
  }
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  const key = keyPart(e);
  if (key) parts.push(key);
  return parts;
}

/** Follows the held Super keys across events, since the events do not say. */
export function createKeyReader(platform: Platform) {
  const held = new Set<string>();
  return {
    down(e: KeyEventLike): string[] {
      if (isSuperKey(e)) held.add(e.code || e.key);
      return capturedParts(e, platform, held.size > 0);
    },
    up(e: KeyEventLike): void {
      if (isSuperKey(e)) held.delete(e.code || e.key);
    },
    reset(): void {
      held.clear();
    },
  };
}

export type Verdict = { ok: true; accelerator: string } | { ok: false; reason: string | null };

/**
 * Whether captured parts make a shortcut for `target`: a key, at least one of
 * Ctrl, Alt or Super (Command on a Mac) with it, and no other action already
 * on the same keys. A refusal carries the short reason the recorder shows;
 * nothing captured yet has no reason.
 */
export function judge(
  parts: string[],
  target: string,
  current: Record<string, string>,
  platform: Platform,
  names: Record<string, string> = ACTION_NAMES,
): Verdict {
  if (parts.length === 0) return { ok: false, reason: null };
  const accelerator = parts.join('+');
  const { modifiers, key } = parseAccelerator(accelerator, platform);
  const strong = modifiers.has('ctrl') || modifiers.has('alt') || modifiers.has('super');
  const wanted = platform === 'mac' ? '⌘, ⌃ or ⌥' : 'Ctrl, Alt or Super';
  if (!key) return { ok: false, reason: `Hold ${wanted} and press a key` };
  if (!strong && modifiers.has('shift')) return { ok: false, reason: `Shift alone would catch typing: add ${wanted}` };
  if (!strong) return { ok: false, reason: `Add ${wanted} to the key` };
  for (const other of Object.keys(current)) {
    if (other !== target && current[other] && sameCombination(current[other], accelerator, platform)) {
      return { ok: false, reason: `Already used by ${names[other] ?? other}` };
    }
  }
  return { ok: true, accelerator };
}
