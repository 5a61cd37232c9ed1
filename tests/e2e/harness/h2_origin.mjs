// An HTTPS origin on 127.0.0.1 with a certificate of the test authority that
// speaks HTTP/2 to a client offering it through ALPN (as libcurl does) and
// HTTP/1.1 otherwise. It passes every request on to the service double,
// except those that `cuts(method, path)` names while `cutting` is on: those
// get the first half of their reply's body and then a cut that does not say
// so. Over HTTP/2 the stream ends with RST_STREAM(NO_ERROR) before
// END_STREAM, with no content-length; over HTTP/1.1 the body has neither a
// length nor chunks and the connection closes cleanly.
import fs from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';
import path from 'node:path';

import { programs } from './programs.mjs';

// Headers that belong to one connection, not to the reply.
const HOP_BY_HOP = new Set(['connection', 'keep-alive', 'transfer-encoding', 'upgrade', 'proxy-connection', 'host']);

const forwardable = (headers) => Object.fromEntries(Object.entries(headers).filter(([name]) => !name.startsWith(':') && !HOP_BY_HOP.has(name)));

function readAll(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (chunk) => chunks.push(chunk));
    stream.on('end', () => resolve(Buffer.concat(chunks)));
    stream.on('error', reject);
  });
}

// The service double's reply to the request: status, headers and body.
async function askUpstream(upstream, request) {
  const body = await readAll(request);
  return new Promise((resolve, reject) => {
    const forwarded = http.request(
      new URL(request.url, upstream),
      { method: request.method, headers: { ...forwardable(request.headers), 'content-length': body.length } },
      async (reply) => resolve({ status: reply.statusCode, headers: forwardable(reply.headers), body: await readAll(reply) }),
    );
    forwarded.on('error', reject);
    forwarded.end(body);
  });
}

function cutReply(request, response, { status, headers, body }) {
  const half = body.subarray(0, Math.floor(body.length / 2));
  delete headers['content-length'];
  if (request.httpVersion === '2.0') {
    const stream = response.stream;
    stream.respond({ ...headers, ':status': status });
    stream.write(half, () => stream.close(http2.constants.NGHTTP2_NO_ERROR));
    return;
  }
  const head = [`HTTP/1.1 ${status} Reply`, ...Object.entries(headers).map(([n, v]) => `${n}: ${v}`), 'Connection: close', '', ''];
  request.socket.end(Buffer.concat([Buffer.from(head.join('\r\n'), 'latin1'), half]));
}

export async function startH2Origin({ upstream, cuts }) {
  const protocols = [];
  const origin = { cutting: false, protocols };
  const server = http2.createSecureServer(
    {
      key: fs.readFileSync(path.join(programs.testTls, 'server.key')),
      cert: fs.readFileSync(path.join(programs.testTls, 'server.pem')),
      allowHTTP1: true,
    },
    async (request, response) => {
      protocols.push(request.httpVersion === '2.0' ? 'h2' : 'http/1.1');
      try {
        const reply = await askUpstream(upstream, request);
        if (origin.cutting && cuts(request.method, new URL(request.url, upstream).pathname)) {
          cutReply(request, response, reply);
          return;
        }
        response.writeHead(reply.status, { ...reply.headers, 'content-length': reply.body.length });
        response.end(reply.body);
      } catch {
        response.destroy();
      }
    },
  );
  const sockets = new Set();
  server.on('secureConnection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin.url = `https://127.0.0.1:${server.address().port}`;
  origin.stop = () =>
    new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(() => resolve());
    });
  return origin;
}
