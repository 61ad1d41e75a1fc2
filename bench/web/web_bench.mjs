// Figures of the web page: its size as served (raw and gzip-compressed), and
// in headless Chromium while the colours cycle, as on a machine with a GPU
// and as on one without, which way it draws (webgl or 2d), the main thread's
// busy time, the whole browser's (every process of it: the page's, the
// GPU's, the browser's own) and the model's pace; beside them, measured in
// turns in the same browser, a plain page that only puts a 752x432 picture on
// a canvas of the same size each animation frame, and the page's busy times
// against its; and how long
// it takes to read and parse a 16 MiB screen of erases in reverse white
// (?screen=), the most work per byte.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { asOnAGpu, launch, missing } from '../../tests/web/browser.mjs';
import { Budget, pageSizes } from '../../tests/web/page_size.mjs';
import { serve } from '../../tests/web/server.mjs';

const pageDir = process.env.DRIP_PAGE_DIR;
const seconds = Number(process.env.DRIP_BENCH_SECONDS ?? 5);
const FramesPerSecond = 1e9 / 14267989;

function sizes() {
  let raw = 0, gzip = 0;
  for (const file of pageSizes(pageDir)) {
    raw += file.raw;
    gzip += file.gzip;
    console.log(`${file.name.padEnd(10)} ${String(file.raw).padStart(7)} bytes, ${String(file.gzip).padStart(6)} gzip`);
  }
  console.log(`page       ${String(raw).padStart(7)} bytes (${(raw / 1024).toFixed(1)} KiB), ${gzip} gzip (${(gzip / 1024).toFixed(1)} KiB)`);
  console.log(`budget     ${Budget.raw} bytes, ${Budget.gzip} gzip`);
}

// Least-squares retraces per second over the samples the page keeps, within
// each window it was measured in (the show pauses between them).
function pace(windows) {
  let stf = 0, stt = 0;
  for (const { frames, times } of windows) {
    const n = frames.length;
    const mt = times.reduce((a, b) => a + b, 0) / n, mf = frames.reduce((a, b) => a + b, 0) / n;
    for (let i = 0; i < n; ++i) {
      stf += (times[i] - mt) * (frames[i] - mf);
      stt += (times[i] - mt) ** 2;
    }
  }
  return (stf / stt) * 1000;
}

// The least a page showing such pictures does: two ready pictures, put on
// the canvas in turn, the canvas drawn at the size the page draws it.
const PlainPage = `<!doctype html><title>plain</title>
<style>html, body { margin: 0; height: 100%; background: #0b0b0b; display: flex; align-items: center;
justify-content: center; } canvas { image-rendering: pixelated; display: block; }</style>
<canvas width="752" height="432"></canvas><script>
const canvas = document.querySelector('canvas'), context = canvas.getContext('2d');
const size = new URLSearchParams(location.search);
canvas.style.width = size.get('w'); canvas.style.height = size.get('h');
const pictures = [0x20, 0xd0].map((level) => {
  const picture = new ImageData(752, 432);
  for (let i = 0; i < picture.data.length; i += 4) picture.data.set([level, (i >> 6) & 255, 255 - level, 255], i);
  return picture;
});
let frame = 0;
function draw() { context.putImageData(pictures[frame++ & 1], 0, 0); requestAnimationFrame(draw); }
requestAnimationFrame(draw);
</script>`;

const ClockTicks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// The CPU seconds used so far by each process of the tree under `root`, from /proc.
function treeSeconds(root) {
  const parents = new Map(), used = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(name), Number(fields[1]));
    used.set(Number(name), (Number(fields[11]) + Number(fields[12])) / ClockTicks);
  }
  const inTree = (pid) => pid === root || (parents.has(pid) && pid > 1 && inTree(parents.get(pid)));
  return new Map([...used].filter(([pid]) => inTree(pid)));
}

// Each page is measured for a share of `seconds` in turn, so that a burst
// of the machine's other work falls on all of them alike.
const Rounds = 3;

// The CPU used over `seconds`: the main thread's from the page's own
// metrics, the whole browser's from the CPU time of all its processes.
async function busyOver(session, browser, seconds) {
  const metric = async () => Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const tree = () => ({ at: performance.now() / 1000, used: treeSeconds(browser.process().pid) });
  const before = await metric(), treeBefore = tree();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = await metric(), treeAfter = tree();
  let whole = 0;
  for (const [pid, used] of treeAfter.used) whole += used - (treeBefore.used.get(pid) ?? 0);
  const main = Object.fromEntries(Object.keys(after).map((name) => [name, after[name] - before[name]]));
  return { main, whole, wholeWall: treeAfter.at - treeBefore.at, processes: treeAfter.used.size };
}

// A page's windows together, each figure as a share of a core.
function shares(windows) {
  const total = (f) => windows.reduce((sum, w) => sum + f(w), 0);
  const wall = total((w) => w.main.Timestamp);
  return {
    wall,
    share: (name) => total((w) => w.main[name]) / wall * 100,
    whole: total((w) => w.whole) / total((w) => w.wholeWall) * 100,
    processes: Math.max(...windows.map((w) => w.processes)),
  };
}

async function openPage(browser, url, { gpu = false, cycling = false } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  if (gpu) await asOnAGpu(page);
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  await page.goto(url);
  if (cycling) await page.waitForFunction(() => window.drip?.phase === 'cycling', { timeout: 60000 });
  return { page, session, windows: [], spans: [] };
}

// Each page in front in turn, measured there.
async function measure(browser, pages) {
  for (let round = 0; round < Rounds; ++round) {
    for (const one of pages) {
      await one.page.bringToFront();
      await new Promise((resolve) => setTimeout(resolve, 500));
      const start = await one.page.evaluate(() => performance.now());
      one.windows.push(await busyOver(one.session, browser, seconds / Rounds));
      one.spans.push([start, await one.page.evaluate(() => performance.now())]);
    }
  }
}

// The retraces the page handled within the spans it was measured in, and how it drew.
async function seen(one) {
  return one.page.evaluate((spans) => {
    const { frames, times } = window.drip.pace;
    const windows = spans.map(([start, end]) => {
      const keep = times.map((t, i) => [t, frames[i]]).filter(([t]) => t >= start && t <= end);
      return { frames: keep.map(([, f]) => f), times: keep.map(([t]) => t) };
    });
    const canvas = document.querySelector('canvas');
    return { windows, phase: window.drip.phase, drawing: window.drip.drawing,
             width: canvas.style.width, height: canvas.style.height };
  }, one.spans);
}

async function sayCycling(as, one) {
  const { wall, share, whole, processes } = shares(one.windows);
  const got = await seen(one);
  console.log(`cycling    ${as}: ${wall.toFixed(2)} s measured in ${Rounds} turns (still ${got.phase}), drawn with ${got.drawing}`);
  console.log(`main thread busy ${share('TaskDuration').toFixed(2)} % of a core ` +
    `(script ${share('ScriptDuration').toFixed(2)} %, layout ${share('LayoutDuration').toFixed(2)} %, ` +
    `style ${share('RecalcStyleDuration').toFixed(2)} %); budget 10 %`);
  console.log(`whole browser busy ${whole.toFixed(2)} % of a core (${processes} processes)`);
  const hz = pace(got.windows);
  const retraces = got.windows.reduce((n, w) => n + w.frames.length, 0);
  console.log(`pace       ${hz.toFixed(3)} Hz over ${retraces} retraces ` +
    `(${((hz / FramesPerSecond - 1) * 100).toFixed(3)} % off ${FramesPerSecond.toFixed(3)} Hz; budget 0.5 %)`);
  return got;
}

// The page as on a machine with a GPU, the browser's SwiftShader taken for
// one, and as on a machine without, where its WebGL runs on the CPU; and the
// plain page, the three measured in turn in the same browser.
async function cycling() {
  const folder = mkdtempSync(join(tmpdir(), 'drip-bench-plain-'));
  writeFileSync(join(folder, 'index.html'), PlainPage);
  const server = await serve({ '/': pageDir });
  const plainServer = await serve({ '/': folder });
  const browser = await launch();
  try {
    console.log(`browser    ${await browser.version()}`);
    const withGpu = await openPage(browser, server.url + '?autoplay=1', { gpu: true, cycling: true });
    const withoutGpu = await openPage(browser, server.url + '?autoplay=1', { cycling: true });
    const { width, height } = await withGpu.page.$eval('canvas', (c) => ({ width: c.style.width, height: c.style.height }));
    const plain = await openPage(browser, `${plainServer.url}?w=${width}&h=${height}`);
    await measure(browser, [withGpu, withoutGpu, plain]);
    await sayCycling('as with a GPU (SwiftShader taken for one)', withGpu);
    await sayCycling('as without a GPU (WebGL on the CPU)', withoutGpu);
    const plainBusy = shares(plain.windows);
    const plainMain = plainBusy.share('TaskDuration');
    console.log(`plain page putting 752x432 on a canvas shown ${width} x ${height}: main thread busy ` +
      `${plainMain.toFixed(2)} % of a core, whole browser ${plainBusy.whole.toFixed(2)} %`);
    const against = (one) => `${(shares(one.windows).share('TaskDuration') / plainMain).toFixed(2)}x`;
    const wholeAgainst = (one) => `${(shares(one.windows).whole / plainBusy.whole).toFixed(2)}x`;
    console.log(`the page against it: ${against(withGpu)} (goal 1.0x at most); whole browser ${wholeAgainst(withGpu)}`);
    console.log(`without a GPU:       ${against(withoutGpu)}; whole browser ${wholeAgainst(withoutGpu)}`);
  } finally {
    await browser.close();
    await server.close();
    await plainServer.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

// 16 MiB of ESC [ J after ESC [ 7;97m, up to the page's cap.
function eraseBomb() {
  const start = Buffer.from('\x1b[7;97m'), erase = Buffer.from('\x1b[J');
  const count = Math.floor(((16 << 20) - start.length) / erase.length);
  return Buffer.concat([start, Buffer.alloc(count * erase.length, erase)]);
}

// How long the page takes from its start to the end of loading with this screen.
async function loadSeconds(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  const took = await page.evaluate(async () => {
    while (!window.drip || window.drip.phase === 'loading') await new Promise((r) => setTimeout(r, 5));
    return { seconds: performance.now() / 1000, problem: window.drip.problem };
  });
  await page.close();
  if (took.problem) throw new Error(took.problem);
  return took.seconds;
}

async function bomb() {
  const body = eraseBomb();
  const server = await serve({ '/': pageDir }, {
    '/bomb.ans': (request, response) => response.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(body),
    '/line.ans': (request, response) => response.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end('x\n'),
  });
  const browser = await launch();
  try {
    const line = await loadSeconds(browser, server.url + '?screen=line.ans');
    const erases = await loadSeconds(browser, server.url + '?screen=bomb.ans');
    console.log(`erase bomb ${(body.length / 1048576).toFixed(1)} MiB of ESC [ J through ?screen=: loaded in ` +
      `${erases.toFixed(2)} s, ${line.toFixed(2)} s with one line: ${(erases - line).toFixed(2)} s to fetch and parse it; ` +
      `budget about 1 s`);
  } finally {
    await browser.close();
    await server.close();
  }
}

const why = missing();
if (why && !pageDir) {
  console.log(`web benchmark: ${why}`);
  process.exit(0);
}
sizes();
if (why) console.log(`no browser figures: ${why}`);
else {
  await cycling();
  await bomb();
}
