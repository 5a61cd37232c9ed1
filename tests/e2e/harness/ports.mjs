// A TCP port on 127.0.0.1 that nothing listens on right now.
import net from 'node:net';

import { waitUntil } from './wait.mjs';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Resolves once `url` answers at all (a server that has just been started
// says nothing when it is ready); fails at once when `child` has exited.
export function waitForHttp(url, timeoutMs, child) {
  return waitUntil(
    async () => {
      if (child && (child.exitCode !== null || child.signalCode !== null)) {
        throw new Error(`${child.name} exited before answering; output:\n${child.output}`);
      }
      return fetch(url, { signal: AbortSignal.timeout(1000) }).then(
        () => true,
        () => false,
      );
    },
    `an answer from ${url}`,
    timeoutMs,
  );
}
