// The page as built keeps within its budget, raw and gzip-compressed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import { Budget, pageSizes } from './page_size.mjs';

const pageDir = process.env.DRIP_PAGE_DIR ?? '';
if (!pageDir || !existsSync(`${pageDir}/drip.wasm`)) {
  console.log('SKIPPED: the web page was not built (cmake said why when it configured: no em++ or no console font)');
  process.exit(77);
}

test('the page keeps within its budget', () => {
  const files = pageSizes(pageDir);
  const raw = files.reduce((sum, f) => sum + f.raw, 0), gzip = files.reduce((sum, f) => sum + f.gzip, 0);
  console.log(`# ${raw} bytes, ${gzip} gzip`);
  assert.ok(raw <= Budget.raw, `${raw} bytes, more than ${Budget.raw}`);
  assert.ok(gzip <= Budget.gzip, `${gzip} bytes gzip-compressed, more than ${Budget.gzip}`);
});
