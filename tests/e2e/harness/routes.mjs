import { waitUntil } from './wait.mjs';

// The service double's routes that a signed-in page needs to start quietly:
// a test adds its own on top (a later route for the same method and path
// wins, as the double keeps the last one).
export const E2E_SESSION = Object.freeze({
  accessToken: 'e2e-access-token',
  refreshToken: 'e2e-refresh-token',
  user: { email: 'e2e@quorvane.test' },
});

const NOW = '2026-12-17T10:00:00Z';

export function baseRoutes(extra = []) {
  return [
    { method: 'GET', path: '/desktop/agents', body: { ok: true, agents: [] } },
    { method: 'POST', path: '/bridge/inbox/list', body: { ok: true, items: [] } },
    { method: 'POST', path: '/bridge/inbox/events', body: { ok: true, events: [], next_cursor: '', server_time: NOW } },
    {
      method: 'POST',
      path: '/bridge/desktop/notifications/poll',
      body: { ok: true, notifications: [], next_cursor: '', server_time: NOW },
    },
    { method: 'POST', path: '/app/analytics/track', body: { ok: true } },
    { method: 'GET', path: '/app/composio/toolkits', body: { ok: true, toolkits: [] } },
    {
      method: 'POST',
      path: '/app/auth/desktop/refresh',
      body: { ok: true, access_token: 'e2e-access-token-2', refresh_token: 'e2e-refresh-token-2' },
    },
    { method: 'POST', path: '/app/auth/desktop/logout', body: { ok: true, revoked: true } },
    ...extra,
  ];
}

// Adds or replaces routes of a running double.
export async function addRoutes(world, routes) {
  const reply = await fetch(`${world.serviceUrl}/__double/routes`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(routes),
  });
  if (!reply.ok) throw new Error(`the double refused the routes: ${reply.status} ${await reply.text()}`);
}

// Lets the replies of routes with "hold": `name` go, and every later one at
// once.
export async function releaseHeld(world, name) {
  const reply = await fetch(`${world.serviceUrl}/__double/release`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name }),
  });
  if (!reply.ok) throw new Error(`the double refused the release: ${reply.status} ${await reply.text()}`);
}

// The requests the double recorded, optionally only those to one path.
export async function doubleRequests(world, { method, path } = {}) {
  const all = await (await fetch(`${world.serviceUrl}/__double/requests`)).json();
  return all.filter((r) => (!method || r.method === method) && (!path || r.path === path));
}

// Waits until the double has recorded at least `count` requests that match
// `filter` (as doubleRequests'); returns them all.
export function waitForRequests(world, filter, count, what = `${count} requests to ${filter.path}`) {
  return waitUntil(async () => {
    const found = await doubleRequests(world, filter);
    return found.length >= count && found;
  }, what);
}

export async function clearDoubleRequests(world) {
  await fetch(`${world.serviceUrl}/__double/requests`, { method: 'DELETE' });
}

// A recorded request's body as JSON (the double records the body as the
// JSON text of a string).
export function jsonBody(request) {
  const text = JSON.parse(request.body);
  return JSON.parse(text);
}
