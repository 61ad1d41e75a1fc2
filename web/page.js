// The page's side of the show: its clock, the canvas, keys, clicks and taps,
// and window.drip, the state that tests and people can read.
(function () {
  // A stall longer than this (a debugger, a starved tab) is not made up with a burst of frames.
  const LongestStepMs = 250;
  const PaceSamples = 1024;

  let canvas = document.getElementById('screen');
  const status = document.getElementById('status');
  const problem = document.getElementById('problem');
  const fullscreen = document.getElementById('fullscreen');
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  // The show's phases, in its order: each one's name, the line under the
  // picture in it, whether a show plays in it. The show hands them over at
  // start, and the facts below.
  const phases = [];
  let dotAspect = null;  // how many times as wide as high a dot shows
  let largestScreenFile = 0, tooLarge = null;

  let pausedMs = 0;        // time the show's clock has not run: hidden tab, long stalls
  let hiddenAtMs = document.hidden ? performance.now() : null;
  let inputs = 0;
  let chosen = -1;  // the warning screen's button: 0 flashing, 1 gently

  const state = {
    frame: 0,         // the model's retrace number of the latest frame
    phase: 'loading', // until the show publishes one of its phases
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
    get 'drawing'() { return gl ? 'webgl' : '2d'; },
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
    } else if (state.started && !event.repeat) {
      input(event);
    }
  });
  document.addEventListener('pointerdown', (event) => {
    if (event.button === 0 && state.started && event.target !== fullscreen) input(event);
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

  // The picture is drawn with WebGL where the browser has it: the dots, one
  // byte each, go up as a texture only when they change, the colours as a
  // row of a second one, and a shader looks each dot's colour up, nearest
  // sampling keeping the dots as the 2D canvas shows them. Without WebGL, or
  // once its context is lost, the show's RGBA picture goes on a 2D canvas;
  // so too where WebGL runs on the CPU (SwiftShader, llvmpipe), which spends
  // more on the shader and on compositing it than a 2D canvas costs.
  const VertexShader = 'attribute vec2 p;void main(){gl_Position=vec4(p,0.,1.);}';
  const FragmentShader = '#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n' +
    'uniform sampler2D dots,colours;uniform vec2 size;void main(){' +
    'float i=texture2D(dots,vec2(gl_FragCoord.x,size.y-gl_FragCoord.y)/size).r;' +
    'gl_FragColor=texture2D(colours,vec2((i*255.+.5)/256.,.5));}';
  const Colours = 256;  // a byte's worth, so that the shader needs no count
  let sizeAt = null;  // the shader's uniform of the picture's size
  let dotsShape = '';  // the size the dots' texture was made with
  let context = null;
  let gl = startWebGL();
  if (!gl) drawIn2d();
  // A lost context is not waited for: the picture goes on a 2D canvas at once.
  else canvas.addEventListener('webglcontextlost', () => {
    if (!gl) return;
    drawIn2d();
    if (dotsShape) _drip_redraw();  // nothing drawn yet, and the show may not run yet
  });

  // A context that draws the dots through the colours, or null. Its unit 1,
  // the colours', stays the active one: they change the most.
  function startWebGL() {
    const gl = canvas.getContext('webgl', { 'alpha': false, 'antialias': false, 'depth': false, 'stencil': false,
                                            'preserveDrawingBuffer': true, 'failIfMajorPerformanceCaveat': true });
    if (!gl || onCpu(gl)) return null;
    const program = gl.createProgram();
    attachShader(gl, program, gl.VERTEX_SHADER, VertexShader);
    attachShader(gl, program, gl.FRAGMENT_SHADER, FragmentShader);
    gl.bindAttribLocation(program, 0, 'p');
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
    gl.useProgram(program);
    // One triangle over the whole canvas.
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    sizeAt = gl.getUniformLocation(program, 'size');
    texture(gl, program, 0, 'dots');
    texture(gl, program, 1, 'colours');
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB, Colours, 1, 0, gl.RGB, gl.UNSIGNED_BYTE, null);
    return gl;
  }

  // Whether the renderer the browser names is one that runs on the CPU.
  function onCpu(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = gl.getParameter(gl.RENDERER) + (info ? ' ' + gl.getParameter(info['UNMASKED_RENDERER_WEBGL']) : '');
    return /SwiftShader|llvmpipe|softpipe|software|Basic Render/i.test(renderer);
  }

  function attachShader(gl, program, type, source) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    gl.attachShader(program, shader);
  }

  // A texture on its own unit, read by the shader's sampler of that name.
  function texture(gl, program, unit, sampler) {
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
    for (const filter of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, filter, gl.NEAREST);
    for (const wrap of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, wrap, gl.CLAMP_TO_EDGE);
    gl.uniform1i(gl.getUniformLocation(program, sampler), unit);
  }

  // A canvas that had WebGL takes no other context: a copy of it, the same
  // element but for that, takes its place.
  function drawIn2d() {
    gl = null;
    context = canvas.getContext('2d', { 'alpha': false });
    if (context) return;
    const fresh = /** @type {!HTMLCanvasElement} */ (canvas.cloneNode(false));
    canvas.replaceWith(fresh);
    canvas = fresh;
    context = canvas.getContext('2d', { 'alpha': false });
  }

  function setSize(width, height) {
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
  }

  // Draws the index picture with WebGL; false when there is none.
  function presentIndexed(dots, colours, count, width, height, newDots) {
    if (!gl || gl.isContextLost()) return false;
    if (newDots || dotsShape !== width + 'x' + height) uploadDots(HEAPU8.subarray(dots, dots + width * height), width, height);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, count, 1, gl.RGB, gl.UNSIGNED_BYTE, HEAPU8.subarray(colours, colours + count * 3));
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    return true;
  }

  function uploadDots(picture, width, height) {
    gl.activeTexture(gl.TEXTURE0);
    if (dotsShape === width + 'x' + height) {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.LUMINANCE, gl.UNSIGNED_BYTE, picture);
    } else {
      setSize(width, height);
      gl.viewport(0, 0, width, height);
      gl.uniform2f(sizeAt, width, height);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, width, height, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE, picture);
      dotsShape = width + 'x' + height;
    }
    gl.activeTexture(gl.TEXTURE1);
  }

  function present(pointer, width, height) {
    if (!context) drawIn2d();
    setSize(width, height);
    const dots = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
    context.putImageData(new ImageData(dots, width, height), 0, 0);
  }

  function takePhase(name, line, running) {
    phases.push({ name, line, running });
  }

  function takeFacts(aspect, largest) {
    dotAspect = aspect;
    largestScreenFile = largest;
    tooLarge = { problem: `too large for a screen (over ${largest / (1 << 20)} MiB)` };
    fit();
  }

  function publish(frame, index, shows, cursorShown, seed, gentle) {
    const phase = phases[index];
    state.frame = frame;
    state.started = shows > 0;
    if (phase.name !== state.phase) {
      state.phase = phase.name;
      document.body.dataset['phase'] = phase.name;
      if (state.started) document.body.dataset['started'] = '';
      status.textContent = phase.line;
      if (!state.started) document.getElementById('gentle').focus();  // the warning's
    }
    state.gentle = gentle < 0 ? null : !!gentle;
    state.ended = state.started && !phase.running;
    state.shows = shows;
    state.cursorShown = cursorShown;
    state.seed = seed < 0 ? null : seed;
    if (phase.running) {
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

  // A screen file is read whole before the show starts: so much and no more
  // (the show's largest screen file), in so long, from this site only (a
  // redirect is not followed anywhere).
  const ScreenFetchSeconds = 15;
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
      if (Number(response.headers.get('Content-Length')) > largestScreenFile) return tooLarge;
      return await readCapped(response.body.getReader());
    } catch (e) {
      if (deadline.signal.aborted) return { problem: `no whole answer within ${ScreenFetchSeconds} seconds` };
      return { problem: 'cannot be read (' + e.message + ')' };
    } finally {
      clearTimeout(timer);
      deadline.abort();  // whatever is still coming is not wanted
    }
  }

  // The body's bytes, or tooLarge as soon as they pass the cap.
  async function readCapped(reader) {
    const chunks = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > largestScreenFile) return tooLarge;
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

  // A VGA monitor shows a dot wider or narrower than high (the show's
  // aspect): the whole picture, border included, is scaled to fit the window
  // with that shape, once the show has said it.
  function fit() {
    if (dotAspect === null) return;
    const area = canvas.parentElement;
    const width = canvas.width * dotAspect, height = canvas.height;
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

  Module.drip_glue = { nextFrame, showNow, newInputs, presentIndexed, present, publish, held, problem: sayProblem, fetchSameSite,
                       chosen: chosenButton, reducedMotion: () => (reducedMotion ? 1 : 0), takePhase, takeFacts };
})();
