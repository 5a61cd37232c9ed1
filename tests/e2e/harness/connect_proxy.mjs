// A forwarding proxy on 127.0.0.1 that tunnels CONNECT requests, as the
// proxies users reach the service through do, for an application started
// with https_proxy naming it. It keeps the target of every tunnel.
import http from 'node:http';
import net from 'node:net';

export function startConnectProxy() {
  const tunnels = [];
  const sockets = new Set();
  const server = http.createServer((request, response) => {
    response.writeHead(405).end();
  });
  server.on('connect', (request, client, head) => {
    tunnels.push(request.url);
    const [host, port] = [request.url.slice(0, request.url.lastIndexOf(':')), request.url.slice(request.url.lastIndexOf(':') + 1)];
    const upstream = net.connect(Number(port), host, () => {
      client.write('HTTP/1.1 200 Connection established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    for (const socket of [client, upstream]) {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      socket.on('error', () => {
        client.destroy();
        upstream.destroy();
      });
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        tunnels,
        stop: () =>
          new Promise((done) => {
            for (const socket of sockets) socket.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}
