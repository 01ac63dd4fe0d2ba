// A tiny static server for the built page on 127.0.0.1, sending the host's content-security
// policy. With `backendPort` it also forwards POST /invoke/<cmd> to a local command server, so
// the page and the commands share one origin; `backendToken` is the server's access token, added
// to every forwarded request (the page itself never sees it).
import { createReadStream, statSync } from 'node:fs';
import { request as httpRequest, createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { CONTENT_SECURITY_POLICY } from './policy.mjs';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

function forward(req, res, backendPort, backendToken) {
  const headers = { 'content-type': 'application/json' };
  if (backendToken) headers.authorization = `Bearer ${backendToken}`;
  const upstream = httpRequest(
    { host: '127.0.0.1', port: backendPort, path: req.url, method: req.method, headers },
    (answer) => {
      res.writeHead(answer.statusCode ?? 502, { 'content-type': answer.headers['content-type'] ?? 'application/json' });
      answer.pipe(res);
    },
  );
  upstream.on('error', (error) => {
    res.writeHead(502, { 'content-type': 'text/plain' });
    res.end(String(error));
  });
  req.pipe(upstream);
}

/** Serves `root` on 127.0.0.1 at a free port; resolves to { url, requests, close }. */
export function serveStatic(root, { backendPort, backendToken } = {}) {
  const requests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://127.0.0.1').pathname);
    requests.push(path);
    if (backendPort && req.method === 'POST' && path.startsWith('/invoke/')) {
      forward(req, res, backendPort, backendToken);
      return;
    }
    const relative = path === '/' ? 'index.html' : normalize(path).replace(/^[/\\]+/, '');
    const file = join(root, relative);
    if (!file.startsWith(root + sep) || relative.split(/[/\\]/).includes('..')) {
      res.writeHead(404).end();
      return;
    }
    let size;
    try {
      const info = statSync(file);
      if (!info.isFile()) throw new Error('not a file');
      size = info.size;
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    const headers = { 'content-type': type, 'content-length': size, 'cache-control': 'no-store' };
    if (type.startsWith('text/html')) headers['content-security-policy'] = CONTENT_SECURITY_POLICY;
    res.writeHead(200, headers);
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        requests,
        close: () => new Promise((done) => server.close(() => done())),
      });
    });
  });
}
