// Small FLI and FLC files made for the page's tests, written chunk by chunk
// as the formats lay them out, and a reader of the indexed PNGs that
// `flitool export` writes.
'use strict';
const zlib = require('node:zlib');

function u16(v) {
  return [v & 0xff, (v >> 8) & 0xff];
}
function u32(v) {
  return [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];
}

// A chunk: size (header included, padded to even), type, payload.
function chunk(type, payload) {
  const body = payload.length % 2 ? [...payload, 0] : payload;
  return [...u32(6 + body.length), ...u16(type), ...body];
}

function frame(chunks, magic = 0xf1fa) {
  const body = chunks.flat();
  return [...u32(16 + body.length), ...u16(magic), ...u16(chunks.length), 0, 0, 0, 0, 0, 0, 0, 0, ...body];
}

// Palette packets: [{ skip, colours: [[r, g, b], ...] }]; a count of 256 is
// stored as 0.
function colourPayload(packets) {
  const out = [...u16(packets.length)];
  for (const p of packets) out.push(p.skip, p.colours.length & 0xff, ...p.colours.flat());
  return out;
}

// One line of byte runs: a run of 3 or more equal pixels as a repeat
// (positive count), the rest as literals (negative count).
function brunLine(line) {
  const packets = [];
  let i = 0;
  while (i < line.length) {
    let run = 1;
    while (i + run < line.length && run < 127 && line[i + run] === line[i]) run++;
    if (run >= 3) {
      packets.push([run, line[i]]);
      i += run;
      continue;
    }
    let n = 0;
    while (i + n < line.length && n < 127) {
      const v = line[i + n];
      if (i + n + 2 < line.length && line[i + n + 1] === v && line[i + n + 2] === v) break;
      n++;
    }
    packets.push([(256 - n) & 0xff, ...line.slice(i, i + n)]);
    i += n;
  }
  return packets;
}

function brunPayload(pixels, width, height, flc = false) {
  const out = [];
  for (let y = 0; y < height; y++) {
    const packets = brunLine(pixels.slice(y * width, (y + 1) * width));
    out.push(flc && packets.length > 255 ? 0 : packets.length, ...packets.flat());
  }
  return out;
}

// FLI_LC: the band of changed lines; per line, packets of a skip and up to
// 127 literal pixels.
function lcPayload(before, after) {
  const W = 320;
  let first = -1;
  let last = -1;
  for (let y = 0; y < 200; y++) {
    for (let x = 0; x < W; x++) {
      if (before[y * W + x] !== after[y * W + x]) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  if (first < 0) return [...u16(0), ...u16(1), 0];
  const out = [...u16(first), ...u16(last - first + 1)];
  for (let y = first; y <= last; y++) {
    const packets = [];
    let x = 0;
    let pos = 0;
    while (x < W) {
      if (before[y * W + x] === after[y * W + x]) {
        x++;
        continue;
      }
      let skip = x - pos;
      while (skip > 255) {
        packets.push([255, 0]);
        skip -= 255;
        pos += 255;
      }
      let n = 0;
      while (x + n < W && n < 127 && before[y * W + x + n] !== after[y * W + x + n]) n++;
      packets.push([skip, n, ...after.slice(y * W + x, y * W + x + n)]);
      x += n;
      pos = x;
    }
    out.push(packets.length, ...packets.flat());
  }
  return out;
}

// pictures: [{ pixels (64000), colours: palette packets or undefined, how:
// 'brun' | 'lc' | 'copy' | 'black' }]; the ring frame is given like the others.
function makeFli(frames, speed, frameCount = frames.length - 1) {
  const out = [];
  let before = new Array(64000).fill(0);
  for (const f of frames) {
    const chunks = [];
    if (f.colours) chunks.push(chunk(11, colourPayload(f.colours)));
    if (f.how === 'brun') chunks.push(chunk(15, brunPayload(f.pixels, 320, 200)));
    else if (f.how === 'lc') chunks.push(chunk(12, lcPayload(before, f.pixels)));
    else if (f.how === 'copy') chunks.push(chunk(16, f.pixels));
    else if (f.how === 'black') chunks.push(chunk(13, []));
    if (f.extra) chunks.push(...f.extra);
    out.push(...frame(chunks));
    before = f.pixels;
  }
  const header = new Array(128).fill(0);
  header.splice(0, 18, ...u32(128 + out.length), ...u16(0xaf11), ...u16(frameCount & 0xffff),
    ...u16(320), ...u16(200), ...u16(8), ...u16(0), ...u16(speed & 0xffff));
  return Buffer.from([...header, ...out]);
}

// DELTA_FLC: only the changed lines, with skip words between them, the
// last pixel of an odd line by its own word, the even part in literal
// packets of up to 127 words.
function deltaFlcPayload(before, after, width, height) {
  const lines = [];
  let skipped = 0;
  let coded = 0;
  const even = width & ~1;
  for (let y = 0; y < height; y++) {
    const row = after.slice(y * width, (y + 1) * width);
    const old = before.slice(y * width, (y + 1) * width);
    if (row.every((v, i) => v === old[i])) {
      skipped++;
      continue;
    }
    if (skipped) lines.push(...u16((-skipped) & 0xffff));
    skipped = 0;
    if (width % 2) lines.push(...u16(0x8000 | row[width - 1]));
    const packets = [];
    for (let x = 0; x < even; x += 254) {
      const n = Math.min(127, (even - x) / 2);
      packets.push([0, n, ...row.slice(x, x + 2 * n)]);
    }
    lines.push(...u16(packets.length), ...packets.flat());
    coded++;
  }
  return [...u16(coded), ...lines];
}

// frames: [{ pixels, colours (8-bit levels), how: 'brun' | 'delta' | 'copy' }]
function makeFlc(frames, { width, height, speedMs, aspect = [0, 0], frameCount = frames.length - 1 }) {
  const body = [];
  let before = new Array(width * height).fill(0);
  for (const f of frames) {
    const chunks = [];
    if (f.colours) chunks.push(chunk(4, colourPayload(f.colours)));
    if (f.how === 'brun') chunks.push(chunk(15, brunPayload(f.pixels, width, height, true)));
    else if (f.how === 'delta') chunks.push(chunk(7, deltaFlcPayload(before, f.pixels, width, height)));
    else if (f.how === 'copy') chunks.push(chunk(16, f.pixels));
    body.push(frame(chunks));
    before = f.pixels;
  }
  const header = new Array(128).fill(0);
  const size = 128 + body.reduce((n, f) => n + f.length, 0);
  header.splice(0, 20, ...u32(size), ...u16(0xaf12), ...u16(frameCount), ...u16(width), ...u16(height),
    ...u16(8), ...u16(3), ...u32(speedMs));
  header.splice(38, 4, ...u16(aspect[0]), ...u16(aspect[1]));
  header.splice(80, 8, ...u32(128), ...u32(128 + (body[0] ? body[0].length : 0)));
  return Buffer.from([...header, ...body.flat()]);
}

// Deterministic pictures: a pattern of `seed` with a moving box.
function picture(width, height, seed) {
  const p = new Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) p[y * width + x] = ((x >> 2) * 7 + (y >> 1) * 13 + seed * 31) & 0xff;
  for (let y = 3 + seed; y < Math.min(height, 15 + seed * 3); y++)
    for (let x = seed * 4; x < Math.min(width, seed * 4 + 20); x++) p[y * width + x] = (seed * 50) & 0xff;
  return p;
}

function ramp(levels) {
  return Array.from({ length: 256 }, (_, i) => [i % levels, (i * 3) % levels, (255 - i) % levels]);
}

// An 8-bit indexed PNG, as RGBA bytes.
function readIndexedPng(buffer) {
  let pos = 8;
  let width = 0;
  let height = 0;
  let palette = null;
  const data = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos);
    const type = buffer.toString('latin1', pos + 4, pos + 8);
    const body = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) throw new Error('not an 8-bit indexed PNG');
    } else if (type === 'PLTE') palette = body;
    else if (type === 'IDAT') data.push(body);
    pos += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const rgba = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(width);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    const line = Buffer.from(raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)));
    for (let x = 0; x < width; x++) {
      const a = x ? line[x - 1] : 0;
      const b = prev[x];
      const c = x ? prev[x - 1] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = (line[x] + add) & 0xff;
      const i = line[x];
      rgba.set([palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255], 4 * (y * width + x));
    }
    prev = line;
  }
  return { width, height, rgba };
}

module.exports = { chunk, frame, colourPayload, makeFli, makeFlc, picture, ramp, readIndexedPng, u16, u32 };
