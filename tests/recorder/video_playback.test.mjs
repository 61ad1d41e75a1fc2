// The recorder's videos in Debian's Chromium, headless, in a <video> element:
// each plays (its clock moves while it runs) at the size the recorder makes, in the shape of a VGA monitor,
// and its last frame, drawn onto a canvas, looks like the recorder's still of
// the screen the show leaves.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { dripProgram, findChromium, launch } from '../web/browser.mjs';
import { serve } from '../web/server.mjs';

const Width = 752, Height = 432;
const MostMeanDifference = 3;

function missing() {
  if (!findChromium()) return 'chromium is not installed';
  try {
    createRequire(new URL('../web/package.json', import.meta.url)).resolve('puppeteer-core');
  } catch {
    return 'puppeteer-core is not installed (scripts/install-deps --tests installs it)';
  }
  if (!dripProgram) return 'the drip program was not built';
  return null;
}

const skip = missing() ?? false;
let browser, server, folder;

describe('recorded videos in Chromium', { skip }, () => {
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'drip-video-'));
    const show = ['--seed', '7', '--key-after', '0.5'];
    for (const name of ['show.mp4', 'show.webm']) execFileSync(dripProgram, ['--record', join(folder, name), ...show, '--hold', '1']);
    execFileSync(dripProgram, ['--record', join(folder, 'end.png'), ...show]);
    writeFileSync(join(folder, 'index.html'), '<!doctype html><title>videos</title><body></body>');
    server = await serve({ '/': folder });
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  for (const [name, scale] of [['show.mp4', 2], ['show.webm', 1]]) {
    test(`${name} plays and ends on the screen the show leaves`, async () => {
      const page = await browser.newPage();
      await page.goto(server.url);
      const seen = await page.evaluate(async (name) => {
        const video = document.createElement('video');
        video.muted = true;
        video.src = name;
        document.body.append(video);
        const event = (target, type) => new Promise((resolve, reject) => {
          target.addEventListener(type, resolve, { once: true });
          target.addEventListener('error', () => reject(new Error(`${type}: ${video.error?.message}`)), { once: true });
        });
        await event(video, 'loadeddata');
        // Played through in real time, it stops on its last frame.
        const ended = event(video, 'ended');
        await video.play();
        await Promise.race([ended, new Promise((r) => setTimeout(r, 30000))]);
        const played = video.currentTime;
        const canvas = new OffscreenCanvas(video.videoWidth, video.videoHeight);
        const context = canvas.getContext('2d');
        context.drawImage(video, 0, 0);
        const frame = context.getImageData(0, 0, canvas.width, canvas.height).data;

        const still = new Image();
        still.src = 'end.png';
        await still.decode();
        context.imageSmoothingEnabled = false;
        context.drawImage(still, 0, 0, canvas.width, canvas.height);
        const want = context.getImageData(0, 0, canvas.width, canvas.height).data;
        let total = 0;
        for (let i = 0; i < frame.length; i += 4)
          total += Math.abs(frame[i] - want[i]) + Math.abs(frame[i + 1] - want[i + 1]) + Math.abs(frame[i + 2] - want[i + 2]);
        return { width: video.videoWidth, height: video.videoHeight, played, duration: video.duration,
                 difference: total / (3 * canvas.width * canvas.height) };
      }, name);
      await page.close();
      console.log(`${name} in Chromium: ${seen.width}x${seen.height}, ${seen.duration.toFixed(3)} s, ` +
                  `played to ${seen.played.toFixed(3)} s, last frame ${seen.difference.toFixed(2)} levels from the still`);
      // Its pixels shown 20/27 as wide as high, the 720x400 text is 4:3 as on a VGA monitor.
      assert.equal(seen.width, Width * scale);
      const textShape = (seen.width * (720 / Width)) / (seen.height * (400 / Height));
      assert.ok(Math.abs(textShape - 4 / 3) < 0.005, `the text is shown ${textShape}:1, not 4:3 (${seen.width}x${seen.height})`);
      assert.ok(Math.abs(seen.played - seen.duration) < 0.05, `the video did not play to its end: ${seen.played} s of ${seen.duration}`);
      assert.ok(seen.difference <= MostMeanDifference, `mean difference ${seen.difference}`);
    });
  }
});
