import { createHash } from 'node:crypto';

import { base64UrlEncode, computeCodeChallenge, randomHex, readAuthCallback, RecentKeys } from '../../ui/src/session/pkce.js';

describe('PKCE values', () => {
  test('verifier and state are lower-case hex of 32 and 16 bytes, new each time', () => {
    const a = randomHex(32);
    expect(a).toMatch(/^[0-9a-f]{64}$/);
    expect(randomHex(16)).toMatch(/^[0-9a-f]{32}$/);
    expect(randomHex(32)).not.toBe(a);
  });

  test('the challenge is the unpadded base64url SHA-256 of the verifier', async () => {
    // RFC 7636 appendix B
    const verifier = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
    expect(await computeCodeChallenge(verifier)).toBe('E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
    const hexVerifier = randomHex(32);
    const expected = createHash('sha256').update(hexVerifier).digest('base64url');
    const challenge = await computeCodeChallenge(hexVerifier);
    expect(challenge).toBe(expected);
    expect(challenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
  });

  test('base64url uses - and _ and drops the padding', () => {
    expect(base64UrlEncode(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe('-__-');
    expect(base64UrlEncode(new Uint8Array([1]))).toBe('AQ');
  });
});

describe('sign-in link', () => {
  test.each([
    ['quorvane://auth/callback?code=c&state=s&challenge_id=ch', { code: 'c', state: 's', challengeId: 'ch' }],
    ['quorvane://auth/callback?code=a%20b&state=s%26t&challenge_id=ch&x=1', { code: 'a b', state: 's&t', challengeId: 'ch' }],
    ['quorvane://auth/callback?code=c+d&state=s&challenge_id=ch', { code: 'c d', state: 's', challengeId: 'ch' }],
    ['quorvane://auth/callback?code=c&state=s', null],
    ['quorvane://auth/callback?code=&state=s&challenge_id=ch', null],
    ['not a url', null],
  ])('%s', (link, expected) => {
    expect(readAuthCallback(link)).toEqual(expected);
  });

  test('the memory of handled links forgets the oldest past its limit', () => {
    const keys = new RecentKeys(20);
    for (let i = 1; i <= 21; i += 1) keys.add(`k${i}`);
    expect(keys.has('k1')).toBe(false);
    expect(keys.has('k2')).toBe(true);
    expect(keys.has('k21')).toBe(true);
    keys.add('k2');
    expect(keys.has('k2')).toBe(true);
  });
});
