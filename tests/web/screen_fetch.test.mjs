// The page's ?screen= against a hostile site, in headless Chromium: an answer
// that never ends, a file far larger than a screen (said so, or only sent),
// and a redirect to another site. Each ends in one line on the page and the
// prompt session, and the page stops reading.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { exitUnlessRunnable, launch, pageDir } from './browser.mjs';
import { serve } from './server.mjs';

exitUnlessRunnable();
const Mebibyte = 1 << 20;
const LargeBytes = 50 * Mebibyte;

let browser, server, elsewhere;
const sent = {};        // bytes each route has written
const closed = {};      // whether the page dropped its connection
let elsewhereAsked = 0;  // requests the other site got

// Writes `bytes` of text (for ever when Infinity) as fast as the reader takes
// them, or a little every 100 ms when `trickle`, until the page hangs up.
function body(name, { bytes = Infinity, declare = false, trickle = false } = {}) {
  return (request, response) => {
    sent[name] = 0;
    closed[name] = false;
    const headers = { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' };
    if (declare) headers['Content-Length'] = String(bytes);
    response.writeHead(200, headers);
    const chunk = Buffer.alloc(trickle ? 1 : 64 * 1024, 'x');
    response.on('close', () => { closed[name] = true; });
    const more = () => {
      while (!closed[name] && sent[name] < bytes) {
        const part = chunk.subarray(0, Math.min(chunk.length, bytes - sent[name]));
        sent[name] += part.length;
        if (trickle) return setTimeout(() => { if (response.write(part)) more(); else response.once('drain', more); }, 100);
        if (!response.write(part)) return response.once('drain', more);
      }
      if (!closed[name]) response.end();
    };
    more();
  };
}

async function open(query) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console error: ${message.text()}`);
  });
  await page.goto(server.url + query);
  return { page, errors };
}

// The page's one line, once it shows, and how long it took to come.
async function problemLine(page, seconds) {
  const start = Date.now();
  await page.waitForFunction(() => window.drip && window.drip.problem !== '', { timeout: seconds * 1000, polling: 100 });
  const text = await page.$eval('#problem', (e) => (e.checkVisibility() ? e.textContent : ''));
  return { text, seconds: (Date.now() - start) / 1000 };
}

async function until(predicate, seconds) {
  for (const end = Date.now() + seconds * 1000; Date.now() < end; await new Promise((r) => setTimeout(r, 50)))
    if (predicate()) return true;
  return predicate();
}

describe('?screen= from a hostile site', () => {
  before(async () => {
    elsewhere = await serve({}, { '/screen.txt': (request, response) => { ++elsewhereAsked; response.end('elsewhere\n'); } });
    server = await serve({ '/': pageDir }, {
      '/endless.txt': body('endless', { trickle: true }),
      '/large-declared.txt': body('declared', { bytes: LargeBytes, declare: true }),
      '/large-streamed.txt': body('streamed', { bytes: LargeBytes }),
      '/moved.txt': (request, response) => response.writeHead(302, { Location: `${elsewhere.url}screen.txt` }).end(),
    });
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    await elsewhere?.close();
  });

  test('an answer that never ends is given up after 15 seconds, with one line', async () => {
    const p = await open('?screen=endless.txt');
    const { text, seconds } = await problemLine(p.page, 40);
    assert.equal(text, '?screen=endless.txt: no whole answer within 15 seconds');
    assert.ok(seconds >= 14 && seconds < 30, `${seconds} s`);
    assert.ok(await until(() => closed.endless, 5), 'the page still reads the endless answer');
    assert.notEqual(await p.page.evaluate(() => drip.phase), 'loading');
    assert.deepEqual(p.errors, []);
    await p.page.close();
  });

  for (const [name, path] of [['declared', 'large-declared.txt'], ['streamed', 'large-streamed.txt']]) {
    test(`a 50 MiB file ${name === 'declared' ? 'said to be so by its Content-Length' : 'sent without its length'} is refused before it is all read`, async () => {
      const p = await open(`?screen=${path}`);
      const { text } = await problemLine(p.page, 30);
      assert.equal(text, `?screen=${path}: too large for a screen (over 16 MiB)`);
      const said = sent[name];
      assert.ok(await until(() => closed[name], 10), `the page still reads the large file: ${sent[name]} bytes sent`);
      // Whatever the network's buffers took before the page hung up, it did not wait for the rest.
      console.log(`${name}: ${(said / Mebibyte).toFixed(1)} MiB sent when the page said so, ${(sent[name] / Mebibyte).toFixed(1)} MiB in all`);
      assert.ok(sent[name] < LargeBytes - 8 * Mebibyte, `${(sent[name] / Mebibyte).toFixed(1)} MiB were sent`);
      assert.deepEqual(p.errors, []);
      await p.page.close();
    });
  }

  test('a redirect to another site is not followed', async () => {
    const p = await open('?screen=moved.txt');
    const { text } = await problemLine(p.page, 30);
    assert.match(text, /^\?screen=moved\.txt: cannot be read \(.+\)$/);
    assert.equal(elsewhereAsked, 0, 'the other site was asked for the file');
    // The browser itself reports the refused redirect to the console; nothing else may.
    assert.deepEqual(p.errors.filter((e) => !/Failed to (fetch|load resource)|redirect/i.test(e)), []);
    await p.page.close();
  });
});
