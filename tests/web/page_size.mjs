// The page's size as served, raw and gzip-compressed, and the budget it keeps
// whether or not the build had its minifier.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

export const Budget = { raw: 100000, gzip: 40000 };

// Each file the page is served as, with its bytes and its gzip-compressed bytes.
export function pageSizes(dir) {
  return ['index.html', 'drip.js', 'drip.wasm'].map((name) => {
    const bytes = readFileSync(join(dir, name));
    return { name, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  });
}
