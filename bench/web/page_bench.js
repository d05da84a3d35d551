// The web page's figures: the gzipped size of its scripts (the WebAssembly
// is inside flipage.js), its decoding speed against `flitool bench` on the
// same file, and the browser's CPU while it plays the file, against the
// same frames as an animated GIF and WebP in an <img>, and against mpv.
//
//   bench/web/run.sh [FILE]   (sets the environment and pins the CPUs)
//
// Environment: PAGE_DIR, FLITOOL (a release build), CHROMIUM, FILE, WORK
// (a scratch folder), ROUNDS (default 5), SECONDS (default 8).
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const { execFileSync, spawn } = require('node:child_process');
const puppeteer = require('puppeteer-core');

const { PAGE_DIR, FLITOOL, CHROMIUM, FILE, WORK } = process.env;
const ROUNDS = Number(process.env.ROUNDS || 5);
const SECONDS = Number(process.env.SECONDS || 8);
const CLOCK_TICKS = 100; // USER_HZ of /proc/PID/stat

const stats = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
};
const show = (label, xs, unit, digits = 1) => {
  const { min, median, max } = stats(xs);
  console.log(`${label}: min ${min.toFixed(digits)} / median ${median.toFixed(digits)} / max ${max.toFixed(digits)} ${unit} (${xs.length} rounds)`);
  return median;
};

// CPU seconds used so far by a process and all its descendants.
function treeCpuSeconds(root) {
  const children = new Map();
  const times = new Map();
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ppid = Number(fields[1]);
    times.set(Number(pid), (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(pid));
  }
  let total = 0;
  const todo = [root];
  while (todo.length) {
    const p = todo.pop();
    total += times.get(p) || 0;
    todo.push(...(children.get(p) || []));
  }
  return total;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function cpuShare(pid, seconds) {
  const c0 = treeCpuSeconds(pid);
  const t0 = Date.now();
  await sleep(seconds * 1000);
  return (100 * (treeCpuSeconds(pid) - c0)) / ((Date.now() - t0) / 1000);
}

async function main() {
  fs.mkdirSync(WORK, { recursive: true });
  const name = path.basename(FILE);
  fs.copyFileSync(FILE, path.join(WORK, name));

  // ---- size ----
  let total = 0;
  for (const f of ['flipage.js', 'playback.js', 'page.js']) {
    const bytes = fs.readFileSync(path.join(PAGE_DIR, f));
    const gz = zlib.gzipSync(bytes, { level: 9 }).length;
    total += gz;
    console.log(`size: ${f} ${bytes.length} bytes, ${gz} gzipped`);
  }
  console.log(`size: scripts with the WebAssembly, gzipped: ${total} bytes (${(total / 1024).toFixed(1)} KiB; target under 100 KB)`);

  // ---- the same frames as GIF and WebP, made by ffmpeg ----
  const gif = path.join(WORK, 'a.gif');
  const webp = path.join(WORK, 'a.webp');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', FILE, '-loop', '0', gif]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', FILE, '-c:v', 'libwebp_anim', '-lossless', '1', '-loop', '0', webp]);
  fs.writeFileSync(path.join(WORK, 'img.html'),
    '<!doctype html><body style="margin:0;background:#000;display:flex;align-items:center;justify-content:center;height:100vh">' +
    '<img id="i" style="width:853px;height:640px;image-rendering:pixelated"><script>' +
    'document.getElementById("i").src=new URLSearchParams(location.search).get("src")</script>');

  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const inWork = path.join(WORK, url.slice(1));
    const file = fs.existsSync(inWork) && url !== '/' ? inWork : path.join(PAGE_DIR, url === '/' ? 'index.html' : url.slice(1));
    fs.readFile(file, (err, data) => {
      res.writeHead(err ? 404 : 200, { 'Content-Type': file.endsWith('.html') ? 'text/html' : file.endsWith('.js') ? 'text/javascript' : 'application/octet-stream' });
      res.end(err ? '' : data);
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(WORK, 'profile-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, userDataDir: profile, args,
    defaultViewport: { width: 1000, height: 700 } });
  const browserPid = browser.process().pid;

  // ---- decoding speed ----
  const page = await browser.newPage();
  await page.goto(`${base}?paused&src=${name}`);
  await page.evaluate(() => window.flipage.ready);
  await page.waitForFunction(() => window.flipage.state().frame === 1);
  const loops = 200;
  await page.evaluate((n) => window.flipage.benchDecode(n), 20); // warm up
  const pageFps = [];
  const nativeFps = [];
  for (let r = 0; r < ROUNDS; r++) {
    const { frames, ms } = await page.evaluate((n) => window.flipage.benchDecode(n), loops);
    pageFps.push((frames / ms) * 1000);
    const out = execFileSync(FLITOOL, ['bench', FILE, '--loops', String(loops)]).toString();
    nativeFps.push(Number(/([\d.]+) frames\/s/.exec(out)[1]));
  }
  const p = show('decode in the page', pageFps, 'frames/s', 0);
  const n = show('decode by flitool bench', nativeFps, 'frames/s', 0);
  console.log(`decode: native / page = ${(n / p).toFixed(2)} (target within 2)`);
  await page.close();

  // ---- CPU while playing ----
  const cases = [
    ['page playing the file', `${base}?src=${name}`],
    ['<img> of the GIF', `${base}img.html?src=a.gif`],
    ['<img> of the WebP', `${base}img.html?src=a.webp`],
  ];
  const medians = {};
  for (const [label, url] of cases) {
    const shares = [];
    for (let r = 0; r < ROUNDS; r++) {
      const tab = await browser.newPage();
      await tab.goto(url);
      await sleep(1000);
      shares.push(await cpuShare(browserPid, SECONDS));
      await tab.close();
    }
    medians[label] = show(`browser CPU, ${label}`, shares, '% of a core');
  }

  // mpv under a private X server, its window the size of the page's picture.
  const mpvShares = [];
  for (let r = 0; r < ROUNDS; r++) {
    const x = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x800x24', 'mpv', '--really-quiet', '--vo=x11',
      '--loop-file=inf', '--no-audio', '--geometry=853x640', FILE], { stdio: 'ignore', detached: true });
    await sleep(1500);
    mpvShares.push(await cpuShare(x.pid, SECONDS));
    process.kill(-x.pid, 'SIGTERM');
    await sleep(300);
  }
  medians.mpv = show('mpv (--vo=x11, Xvfb server included)', mpvShares, '% of a core');

  const page1 = medians['page playing the file'];
  console.log(`CPU ratios: page / GIF = ${(page1 / medians['<img> of the GIF']).toFixed(2)}, ` +
    `page / WebP = ${(page1 / medians['<img> of the WebP']).toFixed(2)}, page / mpv = ${(page1 / medians.mpv).toFixed(2)}`);

  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
