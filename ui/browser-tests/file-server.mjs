// A loopback download server for the real-core test: one file of known bytes, HEAD and byte
// ranges supported, sent slowly enough that the page sees the transfer in progress.
import { createServer } from 'node:http';

export function makeBytes(size) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 31 + (i >> 8)) & 0xff;
  return bytes;
}

/**
 * Serves `bytes` at /<name>; every response is paced at `bytesPerTick` each `tickMs`. With
 * `holdHalfway`, each response stops after the first half of its bytes until `release()`: a test
 * sees the transfer in progress for as long as it needs, however slow the machine.
 */
export function serveFile(name, bytes, { bytesPerTick = 64 * 1024, tickMs = 25, holdHalfway = false } = {}) {
  const sockets = new Set();
  let held = holdHalfway;
  const server = createServer((req, res) => {
    if (req.url !== `/${name}`) {
      res.writeHead(404).end();
      return;
    }
    let start = 0;
    let end = bytes.length - 1;
    let status = 200;
    const headers = { 'content-type': 'application/octet-stream', 'accept-ranges': 'bytes' };
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    if (range) {
      start = Number(range[1]);
      end = range[2] ? Math.min(Number(range[2]), bytes.length - 1) : bytes.length - 1;
      if (start > end) {
        res.writeHead(416, { 'content-range': `bytes */${bytes.length}` }).end();
        return;
      }
      status = 206;
      headers['content-range'] = `bytes ${start}-${end}/${bytes.length}`;
    }
    headers['content-length'] = end - start + 1;
    res.writeHead(status, headers);
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    let position = start;
    const halfway = start + Math.floor((end + 1 - start) / 2);
    const timer = setInterval(() => {
      if (res.destroyed) {
        clearInterval(timer);
        return;
      }
      if (held && position >= halfway) return;
      const next = Math.min(end + 1, position + bytesPerTick, held ? halfway : Infinity);
      res.write(bytes.subarray(position, next));
      position = next;
      if (position > end) {
        clearInterval(timer);
        res.end();
      }
    }, tickMs);
    res.on('close', () => clearInterval(timer));
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/${name}`,
        release: () => {
          held = false;
        },
        close: () =>
          new Promise((done) => {
            for (const socket of sockets) socket.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}
