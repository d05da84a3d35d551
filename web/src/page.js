// The page: files in (picker, drop, ?src=), the picture on a canvas at each
// display refresh, keys and buttons, the information panel. The playback
// loop is FliPlayback's; the decoding is the format library's, in the core.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const canvas = $('picture');
  const context = canvas.getContext('2d', { alpha: false });
  const stage = $('stage');
  const messageBox = $('message');
  const counter = $('counter');
  const infoText = $('info-text');

  // What the tests and the benchmarks read: the refresh times handed to the
  // playback loop and the frames shown, the latest few thousand of each
  // since playback started.
  const LOG_LIMIT = 5000;
  const log = { refreshes: [], shown: [] };
  function remember(list, item) {
    list.push(item);
    if (list.length > 2 * LOG_LIMIT) list.splice(0, list.length - LOG_LIMIT);
  }

  let core = null;
  let playlist = []; // { name, bytes: Uint8Array } or { name, missing: true }
  let playback = null;
  let current = null; // the open file's numbers
  let startPaused = new URLSearchParams(location.search).has('paused');

  function say(lines) {
    messageBox.textContent = lines.join('\n');
    messageBox.hidden = lines.length === 0;
  }

  // ---- the deck: files into the core, frames onto the canvas ----

  // The player's words for a reader check that stops a file (the numbers
  // of the format library's ReaderCheck), with where it happened.
  function fatalText(name, check, where) {
    let text;
    if (check === 4) text = 'Bad magic! Not a FLI frame';
    else if (check === 5) text = `File ${name} appears to be damaged`;
    else text = `Couldn't read all of ${name}`;
    return where ? `${text} (${where})` : text;
  }

  function copyIn(bytes, count) {
    const at = core._page_buffer(count);
    if (!at) return false;
    core.HEAPU8.set(bytes.subarray(0, count), at);
    return true;
  }

  const isFli = (bytes) => bytes.length >= 6 && bytes[4] === 0x11 && bytes[5] === 0xaf;

  // How much of a file the reader can use, from its first 128 bytes.
  function readLimit(head) {
    const count = Math.min(head.length, 128);
    core.HEAPU8.set(head.subarray(0, count), core._page_head());
    return core._page_read_limit(count);
  }

  const deck = {
    count: () => playlist.length,
    open(i) {
      const entry = playlist[i];
      if (entry.missing) return { ok: false, message: `Couldn't find ${entry.name}` };
      const { bytes, size } = entry;
      const limit = readLimit(bytes);
      // Past the limit a FLI file holds nothing the reader reaches; a FLC
      // file that large is refused, as flitool refuses it.
      if (size > limit && !isFli(bytes)) return { ok: false, message: `${entry.name} is larger than ${limit} bytes` };
      if (!copyIn(bytes, Math.min(bytes.length, limit)))
        return { ok: false, message: `${entry.name} is too large for this page's memory` };
      const kind = core._page_open(size);
      if (kind === 0)
        return { ok: false, message: `${entry.name} doesn't seem to be a FLI or FLC file, sorry` };
      if (kind < 0)
        return { ok: false, message: `${entry.name}: ${core.UTF8ToString(core._page_stop_text())}` };
      current = {
        name: entry.name,
        kind: kind === 1 ? 'fli' : 'flc',
        frameCount: core._page_frame_count(),
        speed: core._page_speed(),
        width: core._page_width(),
        height: core._page_height(),
        stored: core._page_stored_frames(),
        ring: core._page_flc_ring_frame() === 1,
        aspectDx: core._page_aspect_dx(),
        aspectDy: core._page_aspect_dy(),
      };
      infoText.textContent = core.ccall('page_info', 'string', ['string'], [entry.name]);
      canvas.width = current.width;
      canvas.height = current.height;
      fit();
      return { ok: true, kind: current.kind, frameCount: current.frameCount, speed: current.speed };
    },
    show(n) {
      if (n < current.stored) {
        core._page_decode(n);
        paint();
        return true;
      }
      const stop = core.UTF8ToString(core._page_stop_text());
      if (current.kind === 'flc') {
        // A file of one frame may do without its ring frame.
        if (current.frameCount === 1 && n === 1 && !current.ring) return true;
        return `${current.name}: ${stop || `there is no ring frame after frame ${current.frameCount}`}`;
      }
      return fatalText(current.name, core._page_stop_check(), stop);
    },
    close() {
      core._page_close();
    },
  };

  function paint() {
    const count = current.width * current.height * 4;
    const rgba = new Uint8ClampedArray(core.HEAPU8.buffer, core._page_rgba(), count);
    context.putImageData(new ImageData(rgba, current.width, current.height), 0, 0);
  }

  // ---- the picture's shape ----

  // FLI pictures fill a 4:3 screen; a FLC file says how its pixels are
  // shaped (a block of dx by dy pixels looks square), or they are square.
  function displayAspect() {
    if (!current) return 4 / 3;
    if (current.kind === 'fli') return 4 / 3;
    const { width, height, aspectDx, aspectDy } = current;
    if (aspectDx > 0 && aspectDy > 0) return (width * aspectDy) / (height * aspectDx);
    return width / height;
  }

  function fit() {
    const box = stage.getBoundingClientRect();
    const aspect = displayAspect();
    let w = box.width;
    let h = w / aspect;
    if (h > box.height) {
      h = box.height;
      w = h * aspect;
    }
    canvas.style.width = `${Math.max(1, Math.floor(w))}px`;
    canvas.style.height = `${Math.max(1, Math.floor(h))}px`;
  }

  // ---- playing ----

  function updateCounter() {
    let text = '';
    if (playback && current && playback.shownFrame !== 0) {
      const n = playback.shownFrame;
      const ring = n === current.frameCount + 1 ? ' (ring)' : '';
      const state = playback.stopped ? ' stopped' : playback.paused ? ' paused' : '';
      text = `${current.name}: frame ${n} / ${current.frameCount}${ring}${state}`;
    }
    // A change of text costs a layout and a paint; most refreshes change nothing.
    if (counter.textContent !== text) counter.textContent = text;
  }

  function onStop(reason, message) {
    const lines = playback ? playback.messages.slice(-8) : [];
    if (message) lines.push(message);
    if (reason === 'esc') lines.push('Stopped. Press Play to start again.');
    say(lines);
    updateCounter();
  }

  function start() {
    if (!core || playlist.length === 0) return;
    core._page_reset_screen();
    say([]);
    infoText.textContent = '';
    current = null;
    document.body.classList.add('playing');
    log.refreshes.length = 0;
    log.shown.length = 0;
    // The tick count starts at the first refresh the playback sees.
    playback = new FliPlayback.Playback(deck, null, onStop);
    $('pause').textContent = 'Pause';
    // ?paused: frame 1 on the screen and nothing more until Play or Step.
    if (startPaused) {
      startPaused = false;
      playback.pause(true);
      playback.stepNow(performance.now());
      $('pause').textContent = 'Play';
      updateCounter();
    }
    reschedule(performance.now());
  }

  // The page looks at every display refresh only near a deadline: a frame
  // that waits long lets it sleep until two refreshes before, and a paused
  // or stopped playback until something happens.
  let scheduled = false;
  let timer = 0;
  let lastRefresh = 0;
  let refreshMs = 1000 / 60;

  function schedule(now) {
    if (scheduled || !playback || playback.stopped || playback.paused) return;
    scheduled = true;
    const wake = playback.wakeAtMs();
    // Timers take at most 2^31 - 1 ms; a longer wait (a FLC speed of weeks)
    // wakes once an hour to look again.
    const early = wake === null ? 0 : Math.min(wake - now - 2 * refreshMs, 3600 * 1000);
    if (early > refreshMs) {
      timer = setTimeout(() => {
        timer = 0;
        requestAnimationFrame(onRefresh);
      }, early);
    } else requestAnimationFrame(onRefresh);
  }

  // A new start or a pause ends a long sleep.
  function reschedule(now) {
    if (timer) {
      clearTimeout(timer);
      timer = 0;
      scheduled = false;
    }
    schedule(now);
  }

  function onRefresh(now) {
    scheduled = false;
    const gap = now - lastRefresh;
    if (gap > 4 && gap < 50) refreshMs = gap;
    lastRefresh = now;
    if (playback && !playback.stopped) {
      remember(log.refreshes, now);
      const before = playback.messages.length;
      if (playback.refresh(now)) remember(log.shown, { t: now, name: current.name, frame: playback.shownFrame });
      if (playback.messages.length !== before && !playback.stopped) say(playback.messages.slice(-8));
      updateCounter();
    }
    schedule(now);
  }

  function togglePause() {
    if (!playback || playback.stopped) return;
    playback.pause(!playback.paused);
    $('pause').textContent = playback.paused ? 'Play' : 'Pause';
    updateCounter();
    reschedule(performance.now());
  }

  function stepOne() {
    if (!playback || playback.stopped) return;
    if (!playback.paused) togglePause();
    const now = performance.now();
    if (playback.stepNow(now)) remember(log.shown, { t: now, name: current.name, frame: playback.shownFrame });
    updateCounter();
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }

  // ---- files in ----

  // A picked or dropped file is read only as far as its reader can reach.
  async function readFile(f) {
    try {
      const head = new Uint8Array(await f.slice(0, 128).arrayBuffer());
      const limit = readLimit(head);
      if (f.size > limit && !isFli(head)) return { name: f.name, bytes: head, size: f.size };
      const bytes = new Uint8Array(await f.slice(0, Math.min(f.size, limit)).arrayBuffer());
      return { name: f.name, bytes, size: f.size };
    } catch {
      return { name: f.name, missing: true };
    }
  }

  function playFiles(fileList) {
    const files = Array.from(fileList);
    if (files.length === 0 || !core) return;
    Promise.all(files.map(readFile)).then((entries) => {
      playlist = entries;
      start();
    });
  }

  function playSources(urls) {
    return Promise.all(
      urls.map((url) =>
        fetch(url)
          .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(r.statusText))))
          .then(
            (b) => ({ name: url, bytes: new Uint8Array(b), size: b.byteLength }),
            () => ({ name: url, missing: true }),
          ),
      ),
    ).then((entries) => {
      playlist = entries;
      start();
    });
  }

  // ---- wiring ----

  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (e.target instanceof HTMLInputElement) return;
    let handled = true;
    if (e.key === 'Escape') {
      if (playback) playback.key('Escape');
    } else if (e.key === ' ') {
      if (playback) playback.key('Space');
    } else if (e.key === 'p' || e.key === 'P') togglePause();
    else if (e.key === '.' || e.key === 'ArrowRight') stepOne();
    else if (e.key === 'f' || e.key === 'F') toggleFullScreen();
    else if (e.key === 'i' || e.key === 'I') $('info').hidden = !$('info').hidden;
    else handled = false;
    if (handled) e.preventDefault();
  });

  $('open').addEventListener('click', () => $('file').click());
  $('file').addEventListener('change', (e) => playFiles(e.target.files));
  $('pause').addEventListener('click', () => {
    if (!playback || playback.stopped) start();
    else togglePause();
  });
  $('step').addEventListener('click', stepOne);
  $('next').addEventListener('click', () => playback && playback.key('Space'));
  $('stop').addEventListener('click', () => playback && playback.key('Escape'));
  $('full').addEventListener('click', toggleFullScreen);
  $('show-info').addEventListener('click', () => ($('info').hidden = !$('info').hidden));
  // Buttons keep no focus, so that Space stays the player's key.
  for (const b of document.querySelectorAll('button')) b.addEventListener('mousedown', (e) => e.preventDefault());

  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dropping');
    if (e.dataTransfer && e.dataTransfer.files.length) playFiles(e.dataTransfer.files);
  });

  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

  const ready = createPageCore().then((m) => {
    core = m;
    fit();
    const sources = new URLSearchParams(location.search).getAll('src');
    if (sources.length) return playSources(sources);
    return undefined;
  });

  window.flipage = {
    ready,
    log,
    playSources,
    state: () => ({
      startMs: playback ? playback.startMs : 0,
      stopped: playback ? playback.stopped : true,
      paused: playback ? playback.paused : false,
      file: current ? current.name : null,
      frame: playback ? playback.shownFrame : 0,
      message: messageBox.hidden ? '' : messageBox.textContent,
    }),
    // The decoder's work alone on the open file, for the benchmark.
    benchDecode(rounds) {
      const t0 = performance.now();
      const frames = core._page_decode_all(rounds);
      return { frames, ms: performance.now() - t0 };
    },
    // A main thread busy for `ms`, as on a slow machine.
    stall(ms) {
      const end = performance.now() + ms;
      while (performance.now() < end);
    },
  };
})();
