// Turning a key-down into the parts of an accelerator.

const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Alt', 'Shift']);

/**
 * The key part of a key event, or null for a modifier key. Letters and digits
 * come from the physical key, so Option-T gives "T" on every layout (its key
 * value would be "†" on a Mac); the space bar is "Space".
 */
export function keyPart(e: Pick<KeyboardEvent, 'key' | 'code'>): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const letterOrDigit = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
  if (letterOrDigit) return letterOrDigit[1] ?? letterOrDigit[2];
  if (e.code === 'Space' || e.key === ' ') return 'Space';
  return e.key.length === 1 ? e.key.toUpperCase() : e.key;
}

/** The accelerator parts one key-down shows: Command wins over Control. */
export function capturedParts(e: Pick<KeyboardEvent, 'key' | 'code' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>): string[] {
  const parts: string[] = [];
  if (e.metaKey) parts.push('CommandOrControl');
  else if (e.ctrlKey) parts.push('Control');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  const key = keyPart(e);
  if (key) parts.push(key);
  return parts;
}
