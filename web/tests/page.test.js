// The page in the system's headless browser: its pictures against
// `flitool export`, its timing against the playback loop, hostile files,
// and keys and a dropped file through the browser's own input events.
//
// Environment: PAGE_DIR (the built page), FLITOOL, DEMO_FLI, FUZZ_SEEDS,
// SCRATCH (a folder of the build tree for the files made here), CHROMIUM.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const puppeteer = require('puppeteer-core');
const files = require('./files.js');
const { Playback } = require('../src/playback.js');

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const PAGE_DIR = env('PAGE_DIR');
const FLITOOL = env('FLITOOL');
const DEMO_FLI = env('DEMO_FLI');
const FUZZ_SEEDS = env('FUZZ_SEEDS');
const SCRATCH = env('SCRATCH');
const CHROMIUM = env('CHROMIUM');

let server;
let base;
let browser;
let profile;

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// The page at /, the files made here at /f/, the fuzz seeds at /seeds/.
function serve(req, res) {
  const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  let file;
  if (url.startsWith('/f/')) file = path.join(SCRATCH, url.slice(3));
  else if (url.startsWith('/seeds/')) file = path.join(FUZZ_SEEDS, url.slice(7));
  else file = path.join(PAGE_DIR, url === '/' ? 'index.html' : url.slice(1));
  fs.readFile(file, (err, data) => {
    if (err) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    res.end(data);
  });
}

test.before(async () => {
  fs.mkdirSync(SCRATCH, { recursive: true });
  server = http.createServer(serve);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}/`;
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'flipage-profile-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    args,
    defaultViewport: { width: 1000, height: 700 },
  });
});

test.after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

async function openPage(query) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('requestfailed', (r) => {
    if (!r.url().startsWith(base)) errors.push(`fetched from elsewhere: ${r.url()}`);
  });
  page.on('request', (r) => {
    if (!r.url().startsWith(base) && !r.url().startsWith('data:')) errors.push(`fetched from elsewhere: ${r.url()}`);
  });
  await page.goto(base + (query || ''));
  await page.evaluate(() => window.flipage.ready);
  page.errors = errors;
  return page;
}

function write(name, bytes) {
  fs.writeFileSync(path.join(SCRATCH, name), bytes);
  return path.join(SCRATCH, name);
}

// `flitool export`'s pictures of a file, as RGBA.
function exported(file) {
  const dir = path.join(SCRATCH, `export-${path.basename(file)}`);
  fs.rmSync(dir, { recursive: true, force: true });
  try {
    execFileSync(FLITOOL, ['export', file, dir], { stdio: 'pipe' });
  } catch (e) {
    // A file with problems still gets the frames before them.
  }
  const picture = (n) => path.join(dir, `frame-${String(n).padStart(4, '0')}.png`);
  // Export writes frames 1 to N, never the ring frame: that one has no
  // picture to compare with.
  return (n) => (fs.existsSync(picture(n)) ? files.readIndexedPng(fs.readFileSync(picture(n))) : null);
}

// Pixels of the canvas that differ from `expected` (RGBA), and the first.
async function canvasDiff(page, expected) {
  return page.evaluate(
    (b64, w, h) => {
      const canvas = document.getElementById('picture');
      if (canvas.width !== w || canvas.height !== h) return { size: `${canvas.width}x${canvas.height}` };
      const got = canvas.getContext('2d').getImageData(0, 0, w, h).data;
      const want = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      let count = 0;
      let first = -1;
      for (let i = 0; i < want.length; i += 4) {
        if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) {
          if (first < 0) first = i / 4;
          count++;
        }
      }
      return { count, first };
    },
    Buffer.from(expected.rgba).toString('base64'),
    expected.width,
    expected.height,
  );
}

const frameShown = (page, n) =>
  page.waitForFunction((k) => window.flipage.state().frame === k, { timeout: 5000 }, n);

function withBox(pixels, width, x0, y0, w, h, value) {
  const p = pixels.slice();
  for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) p[y * width + x] = value;
  return p;
}

function makeTestFli() {
  const P1 = files.picture(320, 200, 1);
  const P2 = withBox(P1, 320, 100, 50, 40, 30, 7);
  const P3 = withBox(P2, 320, 150, 60, 30, 20, 200);
  const P4 = files.picture(320, 200, 4);
  const P6 = files.picture(320, 200, 6);
  const full = [{ skip: 0, colours: files.ramp(64) }];
  return files.makeFli(
    [
      { pixels: P1, colours: full, how: 'brun' },
      { pixels: P2, how: 'lc' },
      { pixels: P3, how: 'lc', colours: [{ skip: 10, colours: [[63, 0, 0], [0, 63, 0]] }, { skip: 3, colours: [[1, 2, 3]] }] },
      { pixels: P4, how: 'copy' },
      { pixels: new Array(64000).fill(0), how: 'black' },
      { pixels: P6, how: 'brun', extra: [files.chunk(14, [1, 2, 3, 4])] },
      { pixels: P1, colours: full, how: 'copy' },
    ],
    2,
  );
}

function makeTestFlc(width, height, aspect) {
  const pics = [1, 2, 3, 4].map((s) => files.picture(width, height, s));
  const colours = [{ skip: 0, colours: files.ramp(256) }];
  const lines = withBox(pics[0], width, 0, Math.min(2, height - 1), Math.min(5, width), 1, 9);
  return files.makeFlc(
    [
      { pixels: pics[0], colours, how: 'brun' },
      { pixels: lines, how: 'delta' },
      { pixels: pics[2], how: 'delta', colours: [{ skip: 5, colours: [[250, 10, 20]] }] },
      { pixels: pics[3], how: 'copy' },
      // The ring frame brings back frame 1's colours too.
      { pixels: pics[0], colours, how: 'brun' },
    ],
    { width, height, speedMs: 40, aspect },
  );
}

test('the canvas shows exactly the pictures of flitool export', async () => {
  const cases = [
    { name: 'made.fli', bytes: makeTestFli(), frames: [1, 2, 3, 4, 5, 6, 7], ring: 7 },
    { name: 'odd.flc', bytes: makeTestFlc(37, 23, [0, 0]), frames: [1, 2, 3, 4, 5], ring: 5 },
    { name: 'wide.flc', bytes: makeTestFlc(321, 3, [1, 1]), frames: [1, 2, 3, 4, 5], ring: 5 },
    { name: 'demo.fli', file: DEMO_FLI, frames: [1, 2, 3, 48, 96, 97], ring: 97 },
  ];
  for (const c of cases) {
    const file = c.file || write(c.name, c.bytes);
    const want = exported(file);
    const src = c.file ? `f/${c.name}` : `f/${c.name}`;
    if (c.file) fs.copyFileSync(c.file, path.join(SCRATCH, c.name));
    const page = await openPage(`?paused&src=${src}`);
    let at = 1;
    for (const n of c.frames) {
      while (at < n) {
        await page.keyboard.press('.');
        at++;
        await frameShown(page, at);
      }
      await frameShown(page, n);
      // The ring frame has no picture of its own: after a whole loop the
      // picture is frame 1 again.
      const picture = want(n === c.ring ? 1 : n);
      assert.ok(picture, `${c.name} frame ${n} has an exported picture`);
      assert.deepEqual(await canvasDiff(page, picture), { count: 0, first: -1 }, `${c.name} frame ${n}`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('a colour packet that runs past entry 255 goes on at entry 0, as the DAC does', async () => {
  // Entries 254 to 257: the last two land on entries 0 and 1.
  const colours = [{ skip: 254, colours: [[10, 20, 30], [40, 50, 60], [63, 0, 31], [1, 62, 33]] }];
  const pixels = new Array(64000).fill(0).map((_, i) => [0, 1, 254, 255][i % 4]);
  write('wrap.fli', files.makeFli([{ pixels, colours, how: 'brun' }, { pixels, how: 'lc' }], 5));
  const page = await openPage('?paused&src=f/wrap.fli');
  await frameShown(page, 1);
  const got = await page.evaluate(() =>
    Array.from(document.getElementById('picture').getContext('2d').getImageData(0, 0, 4, 1).data));
  const level = (v) => Math.floor(((v & 63) * 255 + 31) / 63);
  const rgb = (c) => [...c.map(level), 255];
  assert.deepEqual(got, [...rgb([63, 0, 31]), ...rgb([1, 62, 33]), ...rgb([10, 20, 30]), ...rgb([40, 50, 60])]);
  await page.close();
});

test('the picture keeps the shape the file was made for, with crisp pixels', async () => {
  const cases = [
    ['made.fli', 4 / 3],
    ['square.flc', 37 / 23, makeTestFlc(37, 23, [0, 0])],
    ['vga.flc', 4 / 3, makeTestFlc(320, 200, [6, 5])],
    ['tall.flc', (40 * 2) / (20 * 1), makeTestFlc(40, 20, [1, 2])],
  ];
  for (const [name, aspect, bytes] of cases) {
    if (bytes) write(name, bytes);
    const page = await openPage(`?paused&src=f/${name}`);
    await frameShown(page, 1);
    for (const [w, h] of [[1000, 700], [500, 900]]) {
      await page.setViewport({ width: w, height: h });
      // The page fits the picture on its resize event, before the next refresh.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const box = await page.evaluate(() => {
        const c = document.getElementById('picture');
        return { w: c.clientWidth, h: c.clientHeight, rendering: getComputedStyle(c).imageRendering };
      });
      assert.ok(Math.abs(box.w / box.h - aspect) < 0.02, `${name} at ${w}x${h}: ${box.w}x${box.h}`);
      assert.ok(box.w >= w * 0.5 || box.h >= (h - 60) * 0.8, `${name} fills the window: ${box.w}x${box.h}`);
      assert.equal(box.rendering, 'pixelated');
    }
    await page.close();
  }
});

test('frames follow the ticks at the refreshes the playback loop picks, and a stall is not made up', async () => {
  // Frame 1 a full picture, then frames that each change a few pixels, at 4
  // ticks (57 ms) a frame.
  let pixels = files.picture(320, 200, 1);
  const frames = [{ pixels, colours: [{ skip: 0, colours: files.ramp(64) }], how: 'brun' }];
  for (let i = 1; i <= 80; i++) {
    pixels = withBox(pixels, 320, i * 3, 100, 3, 3, i);
    frames.push({ pixels, how: 'lc' });
  }
  write('timed.fli', files.makeFli(frames, 4));
  const page = await openPage('?src=f/timed.fli');
  await frameShown(page, 8);
  await page.evaluate(() => window.flipage.stall(400));
  await frameShown(page, 16);
  const { refreshes, shown, startMs } = await page.evaluate(() => ({
    refreshes: window.flipage.log.refreshes.slice(),
    shown: window.flipage.log.shown.map((s) => s.t),
    startMs: window.flipage.state().startMs,
  }));
  await page.close();

  // The same refresh times through the loop on its own pick the same ones.
  const deck = { count: () => 1, open: () => ({ ok: true, kind: 'fli', frameCount: 80, speed: 4 }), show: () => true, close() {} };
  const model = new Playback(deck, startMs);
  const picked = refreshes.filter((t) => model.refresh(t));
  assert.deepEqual(shown.slice(0, picked.length), picked.slice(0, shown.length));

  // With the refresh as the unit: once the page's start-up is over (a late
  // frame 2 shortens frame 3, as in the player), no frame comes sooner than
  // its speed allows (a tick is read in whole counts, so 3 ticks and a bit),
  // and the stall left one frame at its end, not a burst of frames.
  const tick = 1000 / (1193182 / 16962);
  const gaps = shown.slice(6).map((t, i) => t - shown[i + 5]);
  assert.ok(gaps.length >= 8, `${gaps.length} intervals`);
  for (const g of gaps) assert.ok(g > 3 * tick, `an interval of ${g.toFixed(1)} ms: ${gaps.map((x) => x.toFixed(0))}; ${shown.map((x) => (x - startMs).toFixed(0))}`);
  // The page sleeps through refreshes far from a deadline, so the refresh
  // period is the usual step between two refreshes it looked at.
  const steps = refreshes.slice(1).map((t, i) => t - refreshes[i]).sort((a, b) => a - b);
  const refresh = steps[Math.floor(steps.length / 2)];
  assert.ok(refresh > 4 && refresh < 40, `a refresh period of ${refresh} ms`);
  // It wakes before each deadline: most frames follow a refresh it looked at
  // one refresh earlier (not all: timers run late on a loaded machine).
  const woke = shown.slice(3).filter((t) => {
    const i = refreshes.indexOf(t);
    return i > 0 && t - refreshes[i - 1] < 1.5 * refresh;
  });
  assert.ok(woke.length >= 0.75 * (shown.length - 3), `${woke.length} of ${shown.length - 3} frames`);
  const sorted = gaps.slice().sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] / refresh;
  assert.ok(median >= (3 * tick) / refresh && median <= (5 * tick) / refresh + 1, `median of ${median} refreshes`);
  assert.ok(gaps.some((g) => g > 350), 'the stall shows as one long interval');
});

test('damaged and hostile files leave the page alive with its message', async () => {
  const good = makeTestFli();
  const frame2 = 128 + good.readUInt32LE(128);
  const cut = (n) => good.subarray(0, n);
  const patched = (at, bytes) => {
    const b = Buffer.from(good);
    b.set(bytes, at);
    return b;
  };
  const made = [
    ['empty.fli', Buffer.alloc(0), "Couldn't read all of f/empty.fli"],
    ['short.fli', cut(100), "Couldn't read all of f/short.fli"],
    ['cut.fli', cut(frame2 + 40), "Couldn't read all of f/cut.fli"],
    ['magic.fli', patched(frame2 + 4, [0x34, 0x12]), 'Bad magic! Not a FLI frame'],
    ['huge.fli', patched(frame2, files.u32(70000)), 'File f/huge.fli appears to be damaged'],
    ['text.fli', Buffer.from('hello, this is not an animation at all\n'.repeat(5)), "f/text.fli doesn't seem to be a FLI or FLC file, sorry"],
    ['zero.flc', (() => { const b = makeTestFlc(37, 23, [0, 0]); b.writeUInt16LE(0, 8); return b; })(), 'f/zero.flc: '],
    ['deep.flc', (() => { const b = makeTestFlc(37, 23, [0, 0]); b.writeUInt16LE(0xaf44, 4); return b; })(), 'f/deep.flc: '],
    // A FLC of the largest picture, whose frames are all cut off.
    ['big.flc', (() => { const b = makeTestFlc(37, 23, [0, 0]).subarray(0, 140); b.writeUInt16LE(8192, 8); b.writeUInt16LE(8192, 10); return b; })(), 'f/big.flc: '],
  ];
  for (const [name, bytes] of made) write(name, bytes);
  const page = await openPage();
  for (const [name, , message] of made) {
    await page.evaluate((src) => window.flipage.playSources([src]), `f/${name}`);
    await page.waitForFunction(() => window.flipage.state().stopped, { timeout: 5000 });
    const state = await page.evaluate(() => window.flipage.state());
    assert.ok(state.message.includes(message), `${name}: "${state.message}"`);
  }
  // Every fuzz seed: it either plays or shows why not; the page stays alive.
  const seeds = [];
  for (const dir of fs.readdirSync(FUZZ_SEEDS)) for (const f of fs.readdirSync(path.join(FUZZ_SEEDS, dir))) seeds.push(`seeds/${dir}/${f}`);
  assert.ok(seeds.length > 20);
  for (const src of seeds) {
    await page.evaluate((s) => window.flipage.playSources([s]), src);
    await page.waitForFunction(() => {
      const s = window.flipage.state();
      return s.message !== '' || s.frame >= 1;
    }, { timeout: 5000 });
  }
  // The page still plays a good file after all of them.
  await page.evaluate(() => window.flipage.playSources(['f/made.fli']));
  await page.waitForFunction(() => window.flipage.state().frame >= 3 && window.flipage.state().message === '', { timeout: 5000 });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('Esc stops, Space goes on to the next file, and a dropped file plays', async () => {
  const slow = (seed) => {
    const p = files.picture(320, 200, seed);
    return files.makeFli([{ pixels: p, colours: [{ skip: 0, colours: files.ramp(64) }], how: 'brun' }, { pixels: withBox(p, 320, 0, 0, 9, 9, 3), how: 'lc' }, { pixels: p, how: 'lc' }], 10);
  };
  write('one.fli', slow(1));
  write('two.fli', slow(2));
  const page = await openPage('?src=f/one.fli&src=f/two.fli');
  await page.waitForFunction(() => window.flipage.state().file === 'f/one.fli');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.flipage.state().file === 'f/two.fli', { timeout: 3000 });
  // F toggles full screen, the picture fitted to it.
  await page.keyboard.press('f');
  await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === 'stage', { timeout: 3000 });
  await page.keyboard.press('f');
  await page.waitForFunction(() => !document.fullscreenElement, { timeout: 3000 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.flipage.state().stopped, { timeout: 1000 });
  assert.match((await page.evaluate(() => window.flipage.state())).message, /Stopped/);

  // A file dropped on the page from outside it.
  const dropped = write('dropped.flc', makeTestFlc(37, 23, [0, 0]));
  const cdp = await page.createCDPSession();
  const data = { items: [], files: [dropped], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop'])
    await cdp.send('Input.dispatchDragEvent', { type, x: 400, y: 300, data });
  await page.waitForFunction(() => window.flipage.state().file === 'dropped.flc' && window.flipage.state().frame >= 2, { timeout: 3000 });

  // The information panel is flitool info's report, word for word, for a
  // FLC file and for a FLI file.
  const report = (name) => {
    try {
      return execFileSync(FLITOOL, ['info', name], { cwd: SCRATCH }).toString();
    } catch (e) {
      return e.stdout.toString();
    }
  };
  let info = await page.evaluate(() => document.getElementById('info-text').textContent);
  assert.equal(info, report('dropped.flc'));
  for (const type of ['dragEnter', 'dragOver', 'drop'])
    await cdp.send('Input.dispatchDragEvent', { type, x: 400, y: 300, data: { ...data, files: [path.join(SCRATCH, 'made.fli')] } });
  await page.waitForFunction(() => window.flipage.state().file === 'made.fli', { timeout: 3000 });
  info = await page.evaluate(() => document.getElementById('info-text').textContent);
  assert.equal(info, report('made.fli'));
  assert.deepEqual(page.errors, []);
  await page.close();
});
