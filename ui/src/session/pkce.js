// The values of a PKCE sign-in (S256) and the checks of its return link.
export function randomHex(bytes) {
  const data = new Uint8Array(bytes);
  crypto.getRandomValues(data);
  return Array.from(data, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function base64UrlEncode(bytes) {
  let binary = '';
  for (const b of new Uint8Array(bytes)) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function computeCodeChallenge(verifier) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return base64UrlEncode(digest);
}

// code, state and challenge_id of a sign-in link; null when one is missing
// or empty, or the link is not a URL.
export function readAuthCallback(link) {
  let url;
  try {
    url = new URL(String(link));
  } catch {
    return null;
  }
  const code = url.searchParams.get('code');
  const state = url.searchParams.get('state');
  const challengeId = url.searchParams.get('challenge_id');
  if (!code || !state || !challengeId) return null;
  return { code, state, challengeId };
}

// An insertion-ordered set that forgets its oldest key past `limit`.
export class RecentKeys {
  constructor(limit) {
    this.limit = limit;
    this.keys = new Set();
  }
  has(key) {
    return this.keys.has(key);
  }
  add(key) {
    this.keys.add(key);
    while (this.keys.size > this.limit) this.keys.delete(this.keys.values().next().value);
  }
}
