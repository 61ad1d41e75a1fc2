// The page's side of the show: its clock, the canvas, keys, clicks and taps,
// and window.drip, the state that tests and people can read.
(function () {
  // A stall longer than this (a debugger, a starved tab) is not made up with a burst of frames.
  const LongestStepMs = 250;
  const PaceSamples = 1024;

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { 'alpha': false });
  const status = document.getElementById('status');
  const problem = document.getElementById('problem');
  const fullscreen = document.getElementById('fullscreen');
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  // What the line under the picture says in each phase.
  const Status = {
    opening: 'A key, click or tap ends the colour cycling.',
    cycling: 'A key, click or tap ends the colour cycling.',
    ended: 'A key or tap plays it again.',
  };

  let pausedMs = 0;        // time the show's clock has not run: hidden tab, long stalls
  let hiddenAtMs = document.hidden ? performance.now() : null;
  let inputs = 0;
  let chosen = -1;  // the warning screen's button: 0 flashing, 1 gently

  const state = {
    frame: 0,         // the model's retrace number of the latest frame
    phase: 'loading', // loading, waiting, opening, cycling, closing, ended
    held: false,      // ?frame=N: that frame stays and the show goes no further
    started: false,
    ended: false,     // the latest show has ended and its last screen stays
    shows: 0,         // shows started so far
    cursorShown: false,
    seed: null,
    gentle: null,     // whether the show that runs or ran is the gentle one
    reducedMotion,
    problem: '',
    // The page time (ms) at which each recent retrace was handled, by frame number.
    pace: { frames: [], times: [] },
  };
  // The build's minifier renames the page's own names; tests and people read
  // the state under the names written here.
  window['drip'] = {
    get 'frame'() { return state.frame; },
    get 'phase'() { return state.phase; },
    get 'held'() { return state.held; },
    get 'started'() { return state.started; },
    get 'ended'() { return state.ended; },
    get 'shows'() { return state.shows; },
    get 'cursorShown'() { return state.cursorShown; },
    get 'seed'() { return state.seed; },
    get 'gentle'() { return state.gentle; },
    get 'reducedMotion'() { return state.reducedMotion; },
    get 'problem'() { return state.problem; },
    get 'pace'() { return { 'frames': state.pace.frames, 'times': state.pace.times }; },
  };

  function showNow() {
    return (hiddenAtMs !== null ? hiddenAtMs : performance.now()) - pausedMs;
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden && hiddenAtMs === null) {
      hiddenAtMs = performance.now();
    } else if (!document.hidden && hiddenAtMs !== null) {
      pausedMs += performance.now() - hiddenAtMs;
      hiddenAtMs = null;
    }
  });

  function animationFrame() {
    return new Promise((resolve) => requestAnimationFrame(resolve));
  }

  async function nextFrame() {
    const before = showNow();
    do {
      await animationFrame();
    } while (document.hidden);
    const step = showNow() - before;
    if (step > LongestStepMs) pausedMs += step - LongestStepMs;
  }

  function newInputs() {
    const n = inputs;
    inputs = 0;
    return n;
  }

  // Before the first show only the warning's buttons start anything; from
  // then on keys, clicks and taps are the show's, but for the browser's own
  // keys (Tab, F1 to F12, with Ctrl, Alt or Meta, modifiers) and f.
  function theShows() {
    return state.phase !== 'loading' && state.phase !== 'waiting';
  }
  function input(event) {
    inputs += 1;
    event.preventDefault();
  }
  const Modifiers = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock', 'ScrollLock', 'Tab']);
  window.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey || Modifiers.has(event.key) || /^F\d+$/.test(event.key)) return;
    if (event.key === 'f' || event.key === 'F') {
      toggleFullscreen();
      event.preventDefault();
    } else if (theShows() && !event.repeat) {
      input(event);
    }
  });
  document.addEventListener('pointerdown', (event) => {
    if (event.button === 0 && theShows() && event.target !== fullscreen) input(event);
  });

  function choose(gently) {
    if (chosen < 0 && location.protocol !== 'file:') chosen = gently ? 1 : 0;
  }
  document.getElementById('gentle').addEventListener('click', () => choose(true));
  document.getElementById('flashing').addEventListener('click', () => choose(false));
  function chosenButton() {
    return chosen;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }
  fullscreen.addEventListener('click', toggleFullscreen);
  if (!document.documentElement.requestFullscreen) fullscreen.hidden = true;

  function present(pointer, width, height) {
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    const dots = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
    context.putImageData(new ImageData(dots, width, height), 0, 0);
  }

  function publish(frame, phase, shows, cursorShown, seed, gentle) {
    state.frame = frame;
    if (phase !== state.phase) {
      state.phase = phase;
      document.body.dataset['phase'] = phase;
      status.textContent = Status[phase] || '';
      if (phase === 'waiting') document.getElementById('gentle').focus();
    }
    state.gentle = gentle < 0 ? null : !!gentle;
    state.started = shows > 0;
    state.ended = phase === 'ended';
    state.shows = shows;
    state.cursorShown = cursorShown;
    state.seed = seed < 0 ? null : seed;
    if (phase !== 'ended' && phase !== 'waiting') {
      const pace = state.pace;
      if (pace.frames.length === PaceSamples) {
        pace.frames.shift();
        pace.times.shift();
      }
      pace.frames.push(frame);
      pace.times.push(performance.now());
    }
  }

  function held() {
    state.held = true;
  }

  function sayProblem(text) {
    state.problem = state.problem ? state.problem + '\n' + text : text;
    problem.textContent = state.problem;
    problem.hidden = false;
  }

  // A screen file is read whole before the show starts: so much and no more,
  // in so long, from this site only (a redirect is not followed anywhere).
  const LargestScreenFile = 16 << 20;
  const ScreenFetchSeconds = 15;
  const TooLarge = { problem: `too large for a screen (over ${LargestScreenFile >> 20} MiB)` };
  async function fetchSameSite(path) {
    let url;
    try {
      url = new URL(path, location.href);
    } catch (e) {
      return { problem: 'not a file name' };
    }
    if (url.origin !== location.origin) return { problem: 'only files of this site can be shown' };
    const deadline = new AbortController();
    const timer = setTimeout(() => deadline.abort(), ScreenFetchSeconds * 1000);
    try {
      const response = await fetch(url, { 'cache': 'no-cache', 'redirect': 'error', 'signal': deadline.signal });
      if (!response.ok) return { problem: `the site answered ${response.status} ${response.statusText}`.trim() };
      if (Number(response.headers.get('Content-Length')) > LargestScreenFile) return TooLarge;
      return await readCapped(response.body.getReader());
    } catch (e) {
      if (deadline.signal.aborted) return { problem: `no whole answer within ${ScreenFetchSeconds} seconds` };
      return { problem: 'cannot be read (' + e.message + ')' };
    } finally {
      clearTimeout(timer);
      deadline.abort();  // whatever is still coming is not wanted
    }
  }

  // The body's bytes, or TooLarge as soon as they pass the cap.
  async function readCapped(reader) {
    const chunks = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > LargestScreenFile) return TooLarge;
      chunks.push(value);
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    return { bytes };
  }

  // The 720x400 text area fills a 4:3 picture on a VGA monitor, so a dot is
  // 0.74 times as wide as it is high; the whole picture, border included, is
  // scaled to fit the window with that shape.
  const DotAspect = (4 / 3) / (720 / 400);
  function fit() {
    const area = canvas.parentElement;
    const width = canvas.width * DotAspect, height = canvas.height;
    const scale = Math.min(area.clientWidth / width, area.clientHeight / height);
    canvas.style.width = Math.floor(width * scale) + 'px';
    canvas.style.height = Math.floor(height * scale) + 'px';
  }
  window.addEventListener('resize', fit);
  new ResizeObserver(fit).observe(canvas.parentElement);

  // Opened as a file the page cannot load its .wasm: it says how to serve it instead.
  if (location.protocol === 'file:') {
    sayProblem('This page must be served, not opened as a file: python3 -m http.server --bind 127.0.0.1 8000 --directory build/page');
    document.getElementById('warning').hidden = true;
  }
  document.getElementById('reduced').hidden = !reducedMotion;

  Module.drip_glue = { nextFrame, showNow, newInputs, present, publish, held, problem: sayProblem, fetchSameSite,
                       chosen: chosenButton, reducedMotion: () => (reducedMotion ? 1 : 0) };
})();
