// A small static server on 127.0.0.1 at a free port: the built page at /, and
// further folders under their own prefixes (test fixtures, recordings); paths
// in `routes` are answered by their own handler instead.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const Types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.txt': 'text/plain',
  '.ans': 'application/octet-stream',
};

// roots: { '/': dir, '/fixtures/': dir, ... }; routes: { '/path': (request, response) => ... };
// resolves to { url, close }.
export async function serve(roots, routes = {}) {
  const prefixes = Object.keys(roots).sort((a, b) => b.length - a.length);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    if (routes[path]) {
      routes[path](request, response);
      return;
    }
    const prefix = prefixes.find((p) => path.startsWith(p));
    if (prefix === undefined) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const rest = normalize(path.slice(prefix.length) || 'index.html');
    if (rest.startsWith('..') || rest.includes(sep + '..')) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(join(roots[prefix], rest.endsWith(sep) ? rest + 'index.html' : rest));
      response.writeHead(200, { 'Content-Type': Types[extname(rest)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const close = () => new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
  return { url, close };
}
