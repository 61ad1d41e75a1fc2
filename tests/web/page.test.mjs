// The web page in headless Chromium, as a person uses it: keys, clicks and
// taps, and its canvas compared dot for dot with what the recorder makes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { asOnAGpu, dripProgram, exitUnlessRunnable, launch, pageDir } from './browser.mjs';
import { serve } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
exitUnlessRunnable();
const FramesPerSecond = 1e9 / 14267989;
const Width = 752, Height = 432, Border = 16, CellWidth = 9, CellHeight = 16;

let browser, server, recorded;

// The recorder's picture for the same options, served beside the page.
function record(name, options) {
  execFileSync(dripProgram, ['--record', join(recorded, name), ...options]);
  return `/recorded/${name}`;
}

// A page on the server with its page errors and console errors collected,
// as on a machine with a GPU; with gpu false, as on one whose WebGL runs on
// the CPU; with webgl false, in a browser that gives canvases no WebGL.
async function open(query, { viewport = { width: 1024, height: 768 }, touch = false, reduce = false, gpu = true, webgl = true } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ ...viewport, hasTouch: touch });
  if (reduce) await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  if (gpu) await asOnAGpu(page);
  if (!webgl) {
    await page.evaluateOnNewDocument(() => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
      };
    });
  }
  // The canvas's backing store as a copy of it shows it.
  await page.evaluateOnNewDocument(() => {
    window.canvasDots = (left, top, width, height) => {
      const canvas = document.getElementById('screen');
      const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
      copy.drawImage(canvas, 0, 0);
      return copy.getImageData(left, top, width, height).data;
    };
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`console error: ${message.text()}`);
  });
  await page.goto(server.url + query);
  await page.waitForFunction(() => window.drip && window.drip.phase !== 'loading');
  return { page, errors };
}

async function close({ page, errors }, allowed = () => false) {
  await page.close();
  assert.deepEqual(errors.filter((e) => !allowed(e)), []);
}

function waitFor(page, predicate, arg) {
  return page.waitForFunction(predicate, { timeout: 60000, polling: 'raf' }, arg);
}

// Differences between the page's canvas and a PNG on the server, over a
// rectangle of dots (all of them by default), read when `ready` holds.
async function compare(page, png, ready = 'true', rect = [0, 0, Width, Height]) {
  return page.evaluate(async (png, ready, [left, top, width, height]) => {
    const blob = await (await fetch(png)).blob();
    const image = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const scratch = new OffscreenCanvas(image.width, image.height).getContext('2d');
    scratch.drawImage(image, 0, 0);
    const want = scratch.getImageData(left, top, width, height).data;
    const holds = new Function(`return (${ready});`);
    while (!holds()) await new Promise((resolve) => requestAnimationFrame(resolve));
    const canvas = document.getElementById('screen');
    if (canvas.width !== image.width || canvas.height !== image.height)
      return { size: `${canvas.width}x${canvas.height} against ${image.width}x${image.height}` };
    const got = canvasDots(left, top, width, height);
    let differing = 0, first = null;
    for (let i = 0; i < got.length; i += 4) {
      if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) {
        if (!first) first = { x: left + (i / 4) % width, y: top + Math.floor(i / 4 / width), got: [...got.slice(i, i + 3)], want: [...want.slice(i, i + 3)] };
        ++differing;
      }
    }
    return { differing, first, frame: window.drip.frame, drawing: window.drip.drawing };
  }, png, ready, rect);
}

// The whole picture is the recording's, drawn the way the browser allows:
// this one has WebGL.
function assertRecorded(result, drawing = 'webgl') {
  assert.deepEqual([result.differing, result.drawing], [0, drawing], JSON.stringify(result));
}

// The page's WebGL context taken away, as a browser may at any time, once
// the page has heard of it.
async function loseContext(page) {
  await page.evaluate(() => new Promise((resolve) => {
    const canvas = document.getElementById('screen');
    canvas.addEventListener('webglcontextlost', () => setTimeout(resolve), { once: true });
    canvas.getContext('webgl').getExtension('WEBGL_lose_context').loseContext();
  }));
}

function cells(row, column, rows, columns) {  // 1-based, as the screen is spoken of
  return [Border + (column - 1) * CellWidth, Border + (row - 1) * CellHeight, columns * CellWidth, rows * CellHeight];
}

async function canvasDigest(page) {
  return page.evaluate(() => {
    const data = canvasDots(0, 0, 752, 432);
    let hash = 0;
    for (let i = 0; i < data.length; ++i) hash = (hash * 31 + data[i]) | 0;
    return hash;
  });
}

// The prompt session the page melts by default, as the page draws the same
// text from a file.
let promptDigest;
async function promptSession() {
  if (promptDigest === undefined) {
    const p = await open('?screen=fixtures/prompt.txt');
    assert.equal(await p.page.evaluate(() => drip.problem), '');
    promptDigest = await canvasDigest(p.page);
    await close(p);
  }
  return promptDigest;
}

describe('the web page', () => {
  before(async () => {
    recorded = mkdtempSync(join(tmpdir(), 'drip-web-'));
    writeFileSync(join(recorded, 'nul.txt'), 'text with a \0 in it\n');
    server = await serve({ '/': pageDir, '/fixtures/': join(here, 'fixtures'), '/recorded/': recorded });
    browser = await launch();
    console.log(`in ${await browser.version()}`);
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    if (recorded) rmSync(recorded, { recursive: true, force: true });
  });

  test('before the start the warning shows and nothing flashes', async () => {
    const p = await open('');
    const { page } = p;
    const words = await page.$eval('#warning', (e) => (e.checkVisibility() ? e.textContent : ''));
    assert.match(words, /70 times a second/);
    assert.match(words, /photosensitive epilepsy/);
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.textContent]),
                     ['gentle', 'Play gently']);
    assert.equal(await page.$eval('#flashing', (e) => e.checkVisibility() && e.textContent), 'Play with flashing');
    assert.equal(await page.$eval('#reduced', (e) => e.checkVisibility()), false);
    const before = await page.$eval('#screen', (c) => JSON.stringify(c.getBoundingClientRect()));
    const digests = new Set();
    for (let i = 0; i < 8; ++i) {
      digests.add(await canvasDigest(page));
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    assert.equal(digests.size, 1, 'the canvas changed before the start');
    assert.deepEqual(await page.evaluate(() => [drip.phase, drip.frame, drip.started]), ['waiting', 0, false]);
    assert.equal(await canvasDigest(page), await promptSession(), 'the screen that waits is not the prompt session');
    await page.keyboard.press('Space');
    await waitFor(page, () => drip.started && drip.phase !== 'waiting');
    assert.equal(await page.$eval('#warning', (e) => e.checkVisibility({ visibilityProperty: true })), false);
    assert.equal(await page.evaluate(() => drip.gentle), true);
    const afterwards = await page.$eval('#screen', (c) => JSON.stringify(c.getBoundingClientRect()));
    assert.equal(afterwards, before, 'the picture moved when the warning went');
    await close(p);
  });

  // Whether the page kept each key from the browser, seen by a listener after its own.
  async function keysKept(page, keys) {
    await page.evaluate(() => {
      window.kept = [];
      window.addEventListener('keydown', (e) => window.kept.push([e.key, e.defaultPrevented]));
    });
    for (const key of keys) await page.keyboard.press(key);
    return page.evaluate(() => Object.fromEntries(window.kept));
  }

  test('on the warning only a button starts the show; other keys, clicks and taps stay the browser\'s', async () => {
    const p = await open('', { touch: true });
    const { page } = p;
    const kept = await keysKept(page, ['F5', 'KeyX', 'Shift', 'Escape', 'ArrowDown']);
    assert.deepEqual(kept, { F5: false, x: false, Shift: false, Escape: false, ArrowDown: false });
    await page.mouse.click(20, 20);
    await page.touchscreen.tap(200, 600);
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyR');
    await page.keyboard.up('Control');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.deepEqual(await page.evaluate(() => [drip.phase, drip.started]), ['waiting', false]);
    // Tab goes from one button to the other as the browser moves focus.
    await page.focus('#gentle');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'flashing');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'gentle');
    await page.keyboard.press('Enter');
    await waitFor(page, () => drip.phase === 'opening' || drip.phase === 'cycling');
    assert.equal(await page.evaluate(() => drip.gentle), true);
    // In the show, a key ends the cycling, but the browser's keys stay its own.
    const during = await keysKept(page, ['F5', 'Tab']);
    assert.deepEqual(during, { F5: false, Tab: false });
    await close(p);
  });

  const Buttons = [
    { name: 'a click on "Play with flashing"', id: 'flashing', gentle: false, act: (page, box) => page.mouse.click(box.x + 5, box.y + 5) },
    { name: 'a tap on "Play gently"', id: 'gentle', gentle: true, touch: true, act: (page, box) => page.touchscreen.tap(box.x + 5, box.y + 5) },
    { name: 'Space on "Play with flashing"', id: 'flashing', gentle: false, act: async (page) => { await page.focus('#flashing'); await page.keyboard.press('Space'); } },
  ];
  for (const button of Buttons) {
    test(`${button.name} starts that show and window.drip.gentle says which`, async () => {
      const p = await open('', { touch: button.touch });
      const box = await p.page.$eval(`#${button.id}`, (e) => JSON.parse(JSON.stringify(e.getBoundingClientRect())));
      await button.act(p.page, box);
      await waitFor(p.page, () => drip.phase === 'cycling');
      assert.equal(await p.page.evaluate(() => drip.gentle), button.gentle);
      await close(p);
    });
  }

  // The strobe changes the ground (cell 1,1) nearly every frame; the gentle
  // show a little at a time: the largest luminance step a retrace.
  async function groundSteps(page, frames) {
    return page.evaluate(async (frames) => {
      const linear = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      const lum = (d) => 0.2126 * linear(d[0] / 255) + 0.7152 * linear(d[1] / 255) + 0.0722 * linear(d[2] / 255);
      let last = null, largest = 0;
      const seen = new Set();
      for (let n = 0; n < frames; ++n) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const d = canvasDots(16 + 4, 16 + 8, 1, 1), now = { y: lum(d), frame: drip.frame };
        if (last !== null && now.frame > last.frame) largest = Math.max(largest, Math.abs(now.y - last.y) / (now.frame - last.frame));
        last = now;
        seen.add(d.join());
      }
      return { largest, colours: seen.size };
    }, frames);
  }

  const Autoplays = [
    { query: '?autoplay=1', gentle: true },
    { query: '?autoplay=1&gentle=1', gentle: true },
    { query: '?autoplay=1&gentle=0', gentle: false },
    { query: '?autoplay=1&gentle=0', gentle: true, reduce: true },
  ];
  for (const a of Autoplays) {
    test(`${a.query}${a.reduce ? ' with reduced motion' : ''} plays ${a.gentle ? 'gently' : 'with flashing'} at once`, async () => {
      const p = await open(a.query, { reduce: a.reduce });
      await waitFor(p.page, () => drip.phase === 'cycling');
      assert.equal(await p.page.evaluate(() => drip.gentle), a.gentle);
      const steps = await groundSteps(p.page, 60);
      if (a.gentle) assert.ok(steps.largest < 1 / 35 + 0.015, JSON.stringify(steps));
      else assert.ok(steps.largest > 0.2, JSON.stringify(steps));
      assert.ok(steps.colours > 10, `the ground stands still: ${JSON.stringify(steps)}`);
      await close(p);
    });
  }

  test('with reduced motion the warning says the show plays gently; flashing is only behind its button', async () => {
    const p = await open('', { reduce: true });
    const { page } = p;
    assert.equal(await page.$eval('#reduced', (e) => e.checkVisibility() && /reduced motion/.test(e.textContent)), true);
    assert.equal(await page.evaluate(() => [document.activeElement.id, drip.reducedMotion].join()), 'gentle,true');
    await page.click('#flashing');
    await waitFor(page, () => drip.phase === 'cycling');
    assert.equal(await page.evaluate(() => drip.gentle), false);
    await close(p);
  });

  test('after the show a line says a key or tap plays it again', async () => {
    const p = await open('?seed=4&key-after=0.3&autoplay=1');
    await waitFor(p.page, () => drip.ended);
    assert.equal(await p.page.$eval('#status', (e) => e.checkVisibility() && e.textContent), 'A key or tap plays it again.');
    await close(p);
  });

  test('the fullscreen button and f fill the screen; the button hides while it does', async () => {
    const p = await open('');
    const { page } = p;
    assert.equal(await page.$eval('#fullscreen', (e) => e.checkVisibility()), true);
    await page.click('#fullscreen');
    await waitFor(page, () => document.fullscreenElement !== null);
    assert.equal(await page.$eval('#fullscreen', (e) => e.checkVisibility()), false);
    assert.deepEqual(await page.evaluate(() => [drip.phase, drip.started]), ['waiting', false]);
    await page.keyboard.press('KeyF');
    await waitFor(page, () => document.fullscreenElement === null);
    assert.equal(await page.$eval('#fullscreen', (e) => e.checkVisibility()), true);
    await page.keyboard.press('KeyF');
    await waitFor(page, () => document.fullscreenElement !== null);
    await close(p);
  });

  test('the page says what it is: its title and the canvas in one sentence', async () => {
    const p = await open('');
    const { title, label, role } = await p.page.evaluate(() => ({
      title: document.title, label: document.getElementById('screen').getAttribute('aria-label'),
      role: document.getElementById('screen').getAttribute('role'),
    }));
    assert.match(title, /^drip: .*show/);
    assert.equal(role, 'img');
    assert.match(label, /melts .* slides in .* colours cycle/);
    assert.equal(label.split(/[.!?](\s|$)/).filter((s) => s && s.trim()).length, 1, label);
    await close(p);
  });

  const BadQueries = [
    { query: '?seed=abc&autoplay=1', says: ['?seed wants a whole number from 0 to 4294967295, not "abc"'] },
    { query: '?autoplay=yes', says: ['?autoplay wants 1 or 0, not "yes"'] },
    { query: '?autoplay=1&gentle=maybe', says: ['?gentle wants 1 or 0, not "maybe"'] },
    { query: '?autoplay=1&speed=9', says: ['unknown setting "speed" (the page takes ?screen=, ?gentle=, ?frame=, ?seed=, ?key-after=, and ?autoplay=)'] },
    { query: '?autoplay=1&seed=2&key-after=0&frame=100000', says: [/^\?frame=100000: the show has only \d+ frames$/] },
  ];
  for (const bad of BadQueries) {
    test(`${bad.query} says so in one line and starts nothing until a button`, async () => {
      const p = await open(bad.query);
      const { page } = p;
      const message = await page.$eval('#problem', (e) => e.textContent);
      const lines = message.split('\n');
      assert.equal(lines.length, bad.says.length, message);
      bad.says.forEach((want, i) => (typeof want === 'string' ? assert.equal(lines[i], want) : assert.match(lines[i], want)));
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.deepEqual(await page.evaluate(() => [drip.phase, drip.started]), ['waiting', false]);
      await page.click('#gentle');
      await waitFor(page, () => drip.started);
      await close(p);
    });
  }

  test('nothing from the address reaches the page as HTML', async () => {
    const name = '<img src=x onerror=window.injected=1>';
    const p = await open(`?${encodeURIComponent(name)}=1&seed=${encodeURIComponent('<b>1</b>')}`);
    const { page } = p;
    const found = await page.evaluate(() => ({
      elements: document.querySelectorAll('#problem *').length, images: document.images.length,
      injected: window.injected ?? null, text: document.getElementById('problem').textContent,
    }));
    assert.deepEqual([found.elements, found.images, found.injected], [0, 0, null]);
    assert.ok(found.text.includes(name) && found.text.includes('"<b>1</b>"'), found.text);
    await close(p);
  });

  test('opened as a file the page says in one line how to serve it', async () => {
    const page = await browser.newPage();
    await page.goto('file://' + join(pageDir, 'index.html'));
    await page.waitForFunction(() => document.getElementById('problem').textContent !== '');
    const line = await page.$eval('#problem', (e) => e.checkVisibility() && e.textContent);
    assert.equal(line.split('\n').length, 1);
    assert.match(line, /must be served/);
    assert.ok(line.includes('python3 -m http.server --bind 127.0.0.1 8000 --directory build/page'), line);
    assert.equal(await page.$eval('#gentle', (e) => e.checkVisibility()), false);
    await page.close();
  });

  test('the last screen equals the recording with the same seed and key time', async () => {
    const png = record('final.png', ['--seed', '1994', '--key-after', '1.5']);
    const p = await open('?seed=1994&key-after=1.5&autoplay=1');
    const result = await compare(p.page, png, 'drip.ended && drip.cursorShown');
    assertRecorded(result);
    await close(p);
  });

  for (const style of [{ query: '', option: ['--gentle'], name: 'gentle' }, { query: '&gentle=0', option: [], name: 'flashing' }]) {
    test(`a frame in the middle of the ${style.name} cycling equals the recording of that frame`, async () => {
      const png = record(`middle-${style.name}.png`, ['--seed', '77', '--key-after', '4', '--frame', '200', ...style.option]);
      const p = await open(`?seed=77&key-after=4&autoplay=1&frame=200${style.query}`);
      const result = await compare(p.page, png, 'drip.held');
      assertRecorded(result);
      assert.deepEqual(await p.page.evaluate(() => [drip.frame, drip.phase]), [200, 'cycling']);
      await close(p);
    });
  }

  // Where the browser gives no WebGL or only on the CPU, and once it takes
  // the page's context away, the page draws on a 2D canvas the same pictures
  // in the same place.
  const Fallbacks = [
    { name: 'with WebGL only on the CPU a frame in the middle of the cycling', gpu: false, ready: 'drip.held',
      query: '?seed=77&key-after=4&autoplay=1&frame=200', options: ['--seed', '77', '--key-after', '4', '--frame', '200', '--gentle'] },
    { name: 'without WebGL a frame in the middle of the cycling', webgl: false, ready: 'drip.held',
      query: '?seed=77&key-after=4&autoplay=1&frame=200', options: ['--seed', '77', '--key-after', '4', '--frame', '200', '--gentle'] },
    { name: 'without WebGL the last screen', webgl: false, ready: 'drip.ended && drip.cursorShown',
      query: '?seed=1994&key-after=1.5&autoplay=1', options: ['--seed', '1994', '--key-after', '1.5'] },
    { name: 'a held frame whose WebGL context is lost', lose: 'drip.held', ready: 'true',
      query: '?seed=77&key-after=4&autoplay=1&frame=200', options: ['--seed', '77', '--key-after', '4', '--frame', '200', '--gentle'] },
    { name: 'the last screen after the WebGL context is lost in the cycling', lose: 'drip.phase === "cycling"',
      ready: 'drip.ended && drip.cursorShown',
      query: '?seed=1994&key-after=1.5&autoplay=1', options: ['--seed', '1994', '--key-after', '1.5'] },
  ];
  for (const [i, fallback] of Fallbacks.entries()) {
    test(`${fallback.name} equals the recording`, async () => {
      const png = record(`fallback-${i}.png`, fallback.options);
      const p = await open(fallback.query, { gpu: fallback.gpu, webgl: fallback.webgl });
      if (fallback.lose) {
        const shown = () => p.page.$eval('#screen', (c) => JSON.stringify([c.getBoundingClientRect(), c.getAttribute('aria-label')]));
        await waitFor(p.page, fallback.lose);
        const before = await shown();
        await loseContext(p.page);
        assert.equal(await shown(), before, 'the picture moved or lost its words with the context');
      }
      assertRecorded(await compare(p.page, png, fallback.ready), '2d');
      await close(p);
    });
  }

  const Inputs = [
    { name: 'a key press', touch: false, act: (page) => page.keyboard.press('Enter') },
    { name: 'a click', touch: false, act: (page) => page.mouse.click(300, 300) },
    { name: 'a tap', touch: true, act: (page) => page.touchscreen.tap(300, 300) },
  ];
  for (const input of Inputs) {
    test(`${input.name} ends the cycling and leaves the credits and the prompt line`, async () => {
      const png = record('left.png', ['--seed', '5', '--key-after', '1']);
      const p = await open('?autoplay=1', { touch: input.touch });
      await waitFor(p.page, () => drip.phase === 'cycling');
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal(await p.page.evaluate(() => drip.phase), 'cycling', 'the cycling went on by itself');
      await input.act(p.page);
      await waitFor(p.page, () => drip.ended);
      const credits = await compare(p.page, png, 'true', cells(21, 65, 2, 16));
      assert.equal(credits.differing, 0, `credits: ${JSON.stringify(credits)}`);
      const prompt = await compare(p.page, png, 'drip.cursorShown', cells(23, 1, 1, 80));
      assert.equal(prompt.differing, 0, `prompt line: ${JSON.stringify(prompt)}`);
      assert.equal(await p.page.evaluate(() => drip.shows), 1);
      await close(p);
    });
  }

  test('another key plays the show again over the artwork the last one left', async () => {
    const p = await open('?seed=3&key-after=0.5&autoplay=1');
    const { page } = p;
    await waitFor(page, () => drip.ended);
    // The colours of the artwork as the last screen shows them; the prompt session has none.
    const artColours = await page.evaluate(() => {
      const d = canvasDots(16, 32, 720, 320);
      const seen = new Set();
      for (let i = 0; i < d.length; i += 4) if (d[i] !== d[i + 1] || d[i + 1] !== d[i + 2]) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      return [...seen];
    });
    assert.ok(artColours.length >= 2, `the last screen has colours ${artColours}`);
    await page.keyboard.press('KeyD');
    await waitFor(page, () => drip.shows === 2 && drip.phase === 'opening');
    const melting = await page.evaluate((colours) => {
      const wanted = new Set(colours);
      const d = canvasDots(16, 32, 720, 320);
      let n = 0;
      for (let i = 0; i < d.length; i += 4) n += wanted.has((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
      return { n, frame: drip.frame };
    }, artColours);
    assert.ok(melting.frame < 40, `the melt was over before it could be looked at (frame ${melting.frame})`);
    assert.ok(melting.n > 5000, `the second show does not melt the artwork: ${JSON.stringify(melting)}`);
    await waitFor(page, () => drip.phase === 'cycling');
    await page.keyboard.press('Enter');
    await waitFor(page, () => drip.ended && drip.shows === 2);
    await close(p);
  });

  test('the model keeps 70.086 Hz over 3 s of cycling', async () => {
    const p = await open('?autoplay=1');
    const { page } = p;
    await waitFor(page, () => drip.phase === 'cycling');
    const start = await page.evaluate(() => performance.now());
    await new Promise((resolve) => setTimeout(resolve, 3100));
    const samples = await page.evaluate((start) => {
      const { frames, times } = drip.pace;
      const keep = times.map((t, i) => [t, frames[i]]).filter(([t]) => t >= start && t <= start + 3000);
      return { keep, phase: drip.phase };
    }, start);
    assert.equal(samples.phase, 'cycling');
    // Least squares over every retrace: the animation frames that handle them
    // come 16.7 ms apart, so the ends alone would be too coarse.
    const n = samples.keep.length;
    const mt = samples.keep.reduce((s, [t]) => s + t, 0) / n, mf = samples.keep.reduce((s, [, f]) => s + f, 0) / n;
    let stf = 0, stt = 0;
    for (const [t, f] of samples.keep) {
      stf += (t - mt) * (f - mf);
      stt += (t - mt) * (t - mt);
    }
    const hz = (stf / stt) * 1000;
    console.log(`pace over 3 s of cycling: ${hz.toFixed(3)} Hz from ${n} retraces`);
    assert.ok(n > 200, `only ${n} retraces in 3 s`);
    assert.ok(Math.abs(hz / FramesPerSecond - 1) <= 0.005, `${hz} Hz`);
    await close(p);
  });

  test('a hidden tab pauses the show, which goes on without a burst', async () => {
    const p = await open('?autoplay=1');
    const { page } = p;
    await waitFor(page, () => drip.phase === 'cycling');
    const other = await browser.newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.hidden);
    const hidden = await page.evaluate(() => drip.frame);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await page.evaluate(() => drip.frame), hidden, 'the show ran on in a hidden tab');
    await page.bringToFront();
    await other.close();
    await page.waitForFunction(() => !document.hidden);
    const back = await page.evaluate(() => performance.now());
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const after = await page.evaluate((hidden, back) => {
      const { frames, times } = drip.pace;
      // Retraces handled in one animation frame: one or two at 60 Hz, many in a burst.
      const perStep = new Map();
      frames.forEach((f, i) => f > hidden && perStep.set(times[i], (perStep.get(times[i]) ?? 0) + 1));
      const firstBack = frames.find((f, i) => times[i] >= back);
      return { most: Math.max(...perStep.values()), ran: drip.frame - firstBack, phase: drip.phase };
    }, hidden, back);
    assert.equal(after.phase, 'cycling');
    assert.ok(after.most <= 3, `${after.most} retraces at once after the return`);
    assert.ok(after.ran > 50 && after.ran < 90, `${after.ran} frames in the second after the return`);
    await close(p);
  });

  // The picture keeps a VGA monitor's shape: 720x400 text on 4:3, border alike.
  const Windows = [
    { name: 'a landscape window', width: 1024, height: 768 },
    { name: 'a wide window', width: 1900, height: 500 },
    { name: 'a portrait phone', width: 390, height: 844 },
  ];
  for (const size of Windows) {
    test(`in ${size.name} the picture fits with the 4:3 shape, dots unsmoothed`, async () => {
      const p = await open('', { viewport: size });
      const box = await p.page.$eval('#screen', (c) => {
        const r = c.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
                 sampling: getComputedStyle(c).imageRendering };
      });
      const dotShape = (4 / 3) / (720 / 400);  // a dot's width over its height
      assert.ok(Math.abs(box.width / box.height - (Width * dotShape) / Height) < 0.01, JSON.stringify(box));
      assert.ok(box.left >= 0 && box.top >= 0 && box.right <= size.width + 0.5 && box.bottom <= size.height + 0.5,
                `the picture leaves the window: ${JSON.stringify(box)}`);
      assert.ok(box.width >= size.width - 2 || box.bottom >= size.height - 2, `the picture does not fill the window: ${JSON.stringify(box)}`);
      assert.equal(box.sampling, 'pixelated');
      await close(p);
    });
  }

  const BadScreens = [
    { name: 'a missing file', path: 'fixtures/no-such-screen.txt', says: /404/, network: true },
    { name: 'a file that is no text', path: 'recorded/nul.txt', says: /NUL|text/, network: false },
    { name: 'a file of another site', path: 'http://192.0.2.1/screen.txt', says: /this site/, network: false },
  ];
  for (const bad of BadScreens) {
    test(`?screen= with ${bad.name} says so and shows the prompt session`, async () => {
      const p = await open(`?screen=${encodeURIComponent(bad.path)}`);
      const message = await p.page.$eval('#problem', (e) => (e.checkVisibility() ? e.textContent : ''));
      assert.match(message, new RegExp(`^\\?screen=${bad.path.replace(/[.?/]/g, '\\$&')}: `));
      assert.match(message, bad.says);
      assert.equal(message.split('\n').length, 1);
      assert.equal(await canvasDigest(p.page), await promptSession(), 'the screen is not the prompt session');
      // The browser itself reports the missing file to the console; nothing else may.
      await close(p, (e) => bad.network && /404/.test(e));
    });
  }

  test('?screen= melts a text file of the same site', async () => {
    const p = await open('?screen=fixtures/hello.txt&autoplay=1&frame=2&seed=9');
    const png = record('hello.png', ['--seed', '9', '--frame', '2', '--screen', join(here, 'fixtures', 'hello.txt')]);
    const result = await compare(p.page, png, 'drip.held');
    assertRecorded(result);
    assert.equal(await p.page.evaluate(() => drip.problem), '');
    await close(p);
  });

  test('bad numbers in the address are said on the page', async () => {
    const p = await open('?seed=-1&key-after=1e3&frame=0');
    const message = await p.page.$eval('#problem', (e) => e.textContent);
    assert.deepEqual(message.split('\n'), [
      '?seed wants a whole number from 0 to 4294967295, not "-1"',
      '?key-after wants a number of seconds from 0 to 3600, not "1e3"',
      '?frame wants a whole number of 1 or more, not "0"',
    ]);
    assert.equal(await p.page.evaluate(() => drip.phase), 'waiting');
    await close(p);
  });

  test('?frame= past the end says how many frames the show has, the same number the show then ends at', async () => {
    for (const style of ['1', '0']) {
      const p = await open(`?seed=2&key-after=0&autoplay=1&gentle=${style}&frame=100000`);
      const said = await p.page.$eval('#problem', (e) => e.textContent);
      await p.page.click(style === '1' ? '#gentle' : '#flashing');
      await waitFor(p.page, () => drip.ended);
      const last = await p.page.evaluate(() => drip.frame);
      assert.equal(said, `?frame=100000: the show has only ${last} frames`);
      await close(p);
    }
  });
});
