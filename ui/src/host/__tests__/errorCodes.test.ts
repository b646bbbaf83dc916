// @vitest-environment node
// The page reads the host's error kinds by their wire codes: a kind added to
// or renamed in the host must be added or renamed here too.
import { readFileSync } from 'node:fs';
import { expect, it } from 'vitest';
import { HOST_ERROR_CODES } from '../contract';

const resultHeader = new URL('../../../../src/shell/result.h', import.meta.url);

/** The quoted codes that the host's `error_kind_code` returns. */
function hostCodes(header: string): string[] {
  const start = header.indexOf('error_kind_code(');
  expect(start).toBeGreaterThan(-1);
  const body = header.slice(start, header.indexOf('\n}\n', start));
  return [...body.matchAll(/return\s+"([^"]+)"/g)].map((m) => m[1]);
}

it("lists exactly the host's error codes", () => {
  const host = hostCodes(readFileSync(resultHeader, 'utf8'));
  expect(host.length).toBeGreaterThan(0);
  expect([...HOST_ERROR_CODES].sort()).toEqual([...new Set(host)].sort());
  expect(new Set(HOST_ERROR_CODES).size).toBe(HOST_ERROR_CODES.length);
});
