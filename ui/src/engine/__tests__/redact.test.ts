import { afterEach, expect, it } from 'vitest';
import { redact, redactValue, setSecretSource } from '../redact';

let remove = () => undefined as void;
afterEach(() => remove());

it.each([
  ['a stored key anywhere', 'you sent sk-live-abcdef123456!', 'you sent ***!'],
  ['a key that contains another is hidden whole', 'sk-live-abcdef123456-extra', '***'],
  ['any Bearer token, known or not', 'Bearer xyz.unknown-token, then', 'Bearer ***, then'],
  ['an Authorization header of another scheme', 'Authorization: Basic dXNlcjpwYXNz', 'Authorization: ***'],
  ['an Authorization member in JSON', '{"authorization":"tok_123456789"}', '{"authorization":"***"}'],
  ['the word alone is no header', 'Authorization header missing', 'Authorization header missing'],
  ['a short text is not taken for a key', 'abc appears', 'abc appears'],
])('%s', (_, text, out) => {
  remove = setSecretSource('test', () => ['sk-live-abcdef123456', 'sk-live-abcdef123456-extra', 'abc', null]);
  expect(redact(text)).toBe(out);
});

it('console values keep their kind; only those with a secret are replaced', () => {
  remove = setSecretSource('test', () => ['sk-live-abcdef123456']);
  const plain = new Error('no secret');
  expect(redactValue(plain)).toBe(plain);
  expect((redactValue(new Error('key sk-live-abcdef123456')) as Error).message).toBe('key ***');
  expect(redactValue({ echo: 'sk-live-abcdef123456', n: 1 })).toEqual({ echo: '***', n: 1 });
  expect(redactValue(42)).toBe(42);
});
