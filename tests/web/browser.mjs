// Debian's Chromium, headless, driven by puppeteer-core; finds what the web
// tests need and says what is missing.
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';

export const pageDir = process.env.DRIP_PAGE_DIR ?? '';
export const dripProgram = process.env.DRIP_PROGRAM ?? '';

export function findChromium() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (dir && existsSync(`${dir}/${name}`)) return `${dir}/${name}`;
    }
  }
  return null;
}

// Why the tests cannot run here, or null when they can.
export function missing() {
  if (!pageDir || !existsSync(`${pageDir}/drip.wasm`)) return 'the web page was not built (cmake said why when it configured: no em++ or no console font)';
  if (!findChromium()) return 'chromium is not installed';
  try {
    createRequire(import.meta.url).resolve('puppeteer-core');
  } catch {
    return 'puppeteer-core is not installed (scripts/install-deps --tests installs it)';
  }
  if (!dripProgram || !existsSync(dripProgram)) return 'the drip program was not built';
  return null;
}

// Ends a test file that cannot run here with 77, which CTest counts as
// skipped (SKIP_RETURN_CODE), saying why; a skip must not pass for a pass.
export function exitUnlessRunnable() {
  const why = missing();
  if (why === null) return;
  console.log(`SKIPPED: ${why}`);
  process.exit(77);
}

// SwiftShader stands in for a GPU, asked for by name rather than through
// Chromium's deprecated fallback: the page's WebGL and the compositor both
// run on it, as on a machine with a GPU. (With --disable-gpu the compositor
// is software and every WebGL frame is read back for it, dearer than a 2D
// canvas; without a GPU Chromium offers WebGL only through that fallback.)
export async function launch() {
  const { default: puppeteer } = await import('puppeteer-core');
  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-renderer-backgrounding',
    '--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows'];
  // Chromium will not start as root with its sandbox; a user keeps it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args, protocolTimeout: 120000 });
}

// This browser's SwiftShader taken for a GPU by the page, as it takes a
// machine's: the page keeps WebGL off a renderer on the CPU.
export async function asOnAGpu(page) {
  await page.evaluateOnNewDocument(() => {
    const getParameter = WebGLRenderingContext.prototype.getParameter;
    WebGLRenderingContext.prototype.getParameter = function (name) {
      const value = getParameter.call(this, name);
      return typeof value === 'string' ? value.replace(/SwiftShader/gi, 'GPU') : value;
    };
  });
}
