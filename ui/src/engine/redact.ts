// The one mask between the page's texts and the user's eyes. Servers echo what
// they were sent (an error that quotes the Authorization header, a status page
// that prints the request), so every text bound for the console, a toast, a
// desktop notification or a status line goes through `redact` at the place
// where it leaves: the log sink, the toast and notification senders, the
// status setters. Code that builds a message need not remember to mask it.

/** Texts that must never be shown: "Bearer" credentials and every key in `secrets`. */
export function masked(text: string, secrets: readonly (string | null | undefined)[]): string {
  let out = text.replace(/\bBearer\s+[^\s"',;}\]]+/gi, 'Bearer ***');
  // Longest first, so a key that contains another is hidden whole.
  const known = secrets.filter((k): k is string => typeof k === 'string' && k.trim().length >= 4);
  for (const key of [...new Set(known)].sort((a, b) => b.length - a.length)) out = out.split(key).join('***');
  return out;
}

/** Gives the secrets one part of the page holds (keys typed, read or decoded). */
export type SecretSource = () => readonly (string | null | undefined)[];

const sources = new Map<string, SecretSource>();

/**
 * Makes the secrets of one part of the page (by name) part of every mask; a
 * later source of the same name replaces the earlier one. Returns the removal.
 */
export function setSecretSource(name: string, source: SecretSource): () => void {
  sources.set(name, source);
  return () => {
    if (sources.get(name) === source) sources.delete(name);
  };
}

function knownSecrets(): string[] {
  const out: string[] = [];
  for (const source of sources.values()) {
    try {
      for (const s of source()) if (typeof s === 'string') out.push(s);
    } catch {
      // a source that fails masks nothing; the others still do
    }
  }
  return out;
}

// An Authorization value of any scheme ("Basic …", a bare token), as a header
// line or a JSON member; "Bearer …" is masked wherever it stands.
const AUTHORIZATION = /(\bauthorization["']?\s*[:=]\s*["']?)(?!Bearer \*\*\*)(?!\*\*\*)((?:Basic|Digest|Token|Bearer)\s+)?[^\s"',;}\]]+/gi;

/** The text with every known key, the Authorization value and any "Bearer <token>" masked as "***". */
export function redact(text: string): string {
  return masked(text, knownSecrets()).replace(AUTHORIZATION, '$1***');
}

/** A console value with its text redacted; values that carry no secret are passed on as they are. */
export function redactValue(value: unknown): unknown {
  if (typeof value === 'string') return redact(value);
  if (value instanceof Error) {
    const message = redact(value.message);
    if (message === value.message) return value;
    const copy = new Error(message);
    copy.name = value.name;
    return copy;
  }
  if (value !== null && typeof value === 'object') {
    let text: string | undefined;
    try {
      text = JSON.stringify(value);
    } catch {
      return value;
    }
    if (text === undefined) return value;
    const safe = redact(text);
    if (safe === text) return value;
    try {
      return JSON.parse(safe) as unknown;
    } catch {
      return safe;
    }
  }
  return value;
}
