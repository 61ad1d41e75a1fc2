// Figures of the web page: its size as served (raw and gzip-compressed), and
// in headless Chromium while the colours cycle, the main thread's busy time
// and the model's pace.
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';

import { launch, missing } from '../../tests/web/browser.mjs';
import { serve } from '../../tests/web/server.mjs';

const pageDir = process.env.DRIP_PAGE_DIR;
const seconds = Number(process.env.DRIP_BENCH_SECONDS ?? 5);
const FramesPerSecond = 1e9 / 14267989;

function sizes() {
  let raw = 0, gzip = 0;
  for (const name of ['index.html', 'drip.js', 'drip.wasm']) {
    const bytes = readFileSync(join(pageDir, name));
    const packed = gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gzip += packed;
    console.log(`${name.padEnd(10)} ${String(bytes.length).padStart(7)} bytes, ${String(packed).padStart(6)} gzip`);
  }
  console.log(`page       ${String(raw).padStart(7)} bytes (${(raw / 1024).toFixed(1)} KiB), ${gzip} gzip (${(gzip / 1024).toFixed(1)} KiB)`);
  console.log(`budget     100000 bytes, 40000 gzip`);
}

// Least-squares retraces per second over the samples the page keeps.
function pace(frames, times) {
  const n = frames.length;
  const mt = times.reduce((a, b) => a + b, 0) / n, mf = frames.reduce((a, b) => a + b, 0) / n;
  let stf = 0, stt = 0;
  for (let i = 0; i < n; ++i) {
    stf += (times[i] - mt) * (frames[i] - mf);
    stt += (times[i] - mt) ** 2;
  }
  return (stf / stt) * 1000;
}

async function cycling() {
  const server = await serve({ '/': pageDir });
  const browser = await launch();
  try {
    console.log(`browser    ${await browser.version()}`);
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
    const session = await page.createCDPSession();
    await session.send('Performance.enable');
    await page.goto(server.url + '?autoplay=1');
    await page.waitForFunction(() => window.drip?.phase === 'cycling', { timeout: 60000 });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const metric = async () => Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const before = await metric();
    const start = await page.evaluate(() => performance.now());
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const after = await metric();
    const samples = await page.evaluate((start) => {
      const { frames, times } = window.drip.pace;
      const keep = times.map((t, i) => [t, frames[i]]).filter(([t]) => t >= start);
      return { frames: keep.map(([, f]) => f), times: keep.map(([t]) => t), phase: window.drip.phase };
    }, start);
    const wall = after.Timestamp - before.Timestamp;
    const busy = (name) => (after[name] - before[name]) / wall * 100;
    console.log(`cycling    ${wall.toFixed(2)} s measured (still ${samples.phase})`);
    console.log(`main thread busy ${busy('TaskDuration').toFixed(2)} % of a core ` +
      `(script ${busy('ScriptDuration').toFixed(2)} %, layout ${busy('LayoutDuration').toFixed(2)} %, ` +
      `style ${busy('RecalcStyleDuration').toFixed(2)} %); budget 10 %`);
    const hz = pace(samples.frames, samples.times);
    console.log(`pace       ${hz.toFixed(3)} Hz over ${samples.frames.length} retraces ` +
      `(${((hz / FramesPerSecond - 1) * 100).toFixed(3)} % off ${FramesPerSecond.toFixed(3)} Hz; budget 0.5 %)`);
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
else await cycling();
