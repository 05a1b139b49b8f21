// Serves the browser build's dist/ folder on loopback:
//   node serve.mjs DIR [PORT] [--services URL]
// (PORT 0 or none: a free one). Prints "Serving DIR at http://127.0.0.1:PORT/".
// The page needs no special headers (it runs on one thread, so no COOP/COEP);
// .wasm must be served as application/wasm so the browser compiles it as it loads.
// With --services the page's site settings (site.json) name those online
// services, in place of any site.json in DIR; the services must allow this
// page's origin (moto-services --allow-origin, or --dev for pages on loopback).
import { createServer } from 'node:http';
import { createReadStream, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';

const cli = process.argv.slice(2);
const servicesAt = cli.indexOf('--services');
const servicesArg = servicesAt >= 0 ? cli.splice(servicesAt, 2)[1] : '';
const root = resolve(cli[0] || '.');
const port = Number(cli[1] || 0);
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.json': 'application/json', '.png': 'image/png',
};

// `site.services` is read at each request: a test may start the services after the page's server.
export function startServer(dir, listenPort = 0, site = {}) {
  const base = resolve(dir);
  const server = createServer((req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch {
      res.writeHead(400).end('bad address');
      return;
    }
    if (site.services && path === '/site.json') {
      const body = JSON.stringify({ services: site.services });
      res.writeHead(200, { 'Content-Type': types['.json'], 'Content-Length': Buffer.byteLength(body), 'Cache-Control': 'no-cache' });
      res.end(req.method === 'HEAD' ? undefined : body);
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = resolve(join(base, path));
    // Nothing outside the folder, whatever the address says.
    if (file !== base && !file.startsWith(base + sep)) {
      res.writeHead(403).end('forbidden');
      return;
    }
    let st;
    try {
      st = statSync(file);
    } catch {
      res.writeHead(404).end('not found');
      return;
    }
    if (!st.isFile()) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Content-Length': st.size,
      'Cache-Control': 'no-cache',
    });
    if (req.method === 'HEAD') return res.end();
    createReadStream(file).pipe(res);
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(listenPort, '127.0.0.1', () => ok(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await startServer(root, port, { services: servicesArg });
  console.log(`Serving ${root} at http://127.0.0.1:${server.address().port}/`);
}
