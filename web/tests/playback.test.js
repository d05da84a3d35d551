// The page's playback loop against made-up refresh times: which frame goes
// on the screen at which refresh, with the keys, the list's passes and the
// failures of the player.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Playback } = require('../src/playback.js');

// Files: { name, kind, frameCount, speed, stored (frames there, default
// frameCount + 1), missing }. Records each frame shown as "name:number".
function makeDeck(files) {
  const shown = [];
  let open = null;
  return {
    shown,
    count: () => files.length,
    open(i) {
      const f = files[i];
      if (f.missing) return { ok: false, message: `Couldn't find ${f.name}` };
      open = f;
      return { ok: true, kind: f.kind || 'fli', frameCount: f.frameCount, speed: f.speed };
    },
    show(n) {
      const stored = open.stored === undefined ? open.frameCount + 1 : open.stored;
      if (n >= stored) return `Couldn't read all of ${open.name}`;
      shown.push(`${open.name}:${n + 1}`);
      return true;
    },
    close() {
      open = null;
    },
  };
}

// Runs refreshes at the given times (ms) and returns, for each frame shown,
// "name:number@time".
function run(files, times, keysAt = {}) {
  const deck = makeDeck(files);
  let stop = null;
  const p = new Playback(deck, 0, (reason, message) => (stop = { reason, message }));
  const out = [];
  for (const t of times) {
    for (const k of keysAt[t] || []) p.key(k);
    const before = deck.shown.length;
    if (p.refresh(t)) out.push(`${deck.shown[before]}@${t}`);
  }
  return { out, stop, messages: p.messages, playback: p };
}

const every = (step, count, from = 0) => Array.from({ length: count }, (_, i) => from + i * step);

test('FLI frames show at the first refresh whose tick count reaches the deadline', () => {
  // Refreshes every 16 ms; ticks of 14.216 ms; speed 3 ticks. Frame 2 follows
  // frame 1 at once, as the player reads it right after opening the file.
  const { out } = run([{ name: 'a', frameCount: 8, speed: 3 }], every(16, 12));
  assert.deepEqual(out, ['a:1@0', 'a:2@16', 'a:3@48', 'a:4@96', 'a:5@128', 'a:6@176']);
});

test('FLC frames count their speed in milliseconds by the same rule', () => {
  const { out } = run([{ name: 'c', kind: 'flc', frameCount: 8, speed: 50 }], every(16, 13));
  assert.deepEqual(out, ['c:1@0', 'c:2@16', 'c:3@64', 'c:4@128', 'c:5@192']);
});

test('time lost to a stall is not made up: one frame at its end, the next a speed later', () => {
  const times = [...every(16, 4), ...every(16, 6, 1000)];
  const { out } = run([{ name: 'a', frameCount: 50, speed: 3 }], times);
  // Ticks at 1000 ms: 70; the next deadline is 73, first reached at 1048 ms.
  assert.deepEqual(out, ['a:1@0', 'a:2@16', 'a:3@48', 'a:4@1000', 'a:5@1048']);
});

test('a speed of 0 or below shows one frame at every refresh', () => {
  for (const speed of [0, -5]) {
    const { out } = run([{ name: 'a', frameCount: 9, speed }], every(16, 4));
    assert.deepEqual(out, ['a:1@0', 'a:2@16', 'a:3@32', 'a:4@48'], `speed ${speed}`);
  }
});

test('the order of frames through the ring frame and the list', () => {
  const cases = [
    // One file: frame 1 once, then passes of frames 2 to the ring frame.
    [[{ name: 'a', frameCount: 3, speed: 0 }], 'a:1 a:2 a:3 a:4 a:2 a:3 a:4 a:2'],
    // Several files: frames 1 to frameCount each, the ring frame never.
    [
      [
        { name: 'a', frameCount: 2, speed: 0 },
        { name: 'b', frameCount: 3, speed: 0 },
      ],
      'a:1 a:2 b:1 b:2 b:3 a:1 a:2 b:1',
    ],
    // A frame count of 1 among several files: frame 1 only.
    [
      [
        { name: 'a', frameCount: 1, speed: 0 },
        { name: 'b', frameCount: 2, speed: 0 },
      ],
      'a:1 b:1 b:2 a:1 b:1 b:2 a:1 b:1',
    ],
    // No frames to play after the first, alone in the list: frame 1 again.
    [[{ name: 'z', frameCount: 0, speed: 0 }], 'z:1 z:1 z:1 z:1 z:1 z:1 z:1 z:1'],
  ];
  for (const [files, expected] of cases) {
    const { out } = run(files, every(16, 8));
    assert.equal(out.map((s) => s.split('@')[0]).join(' '), expected, JSON.stringify(files));
  }
});

test('Space is read before the next frame and starts the next file; Esc stops at once', () => {
  const files = [
    { name: 'a', frameCount: 9, speed: 5 },
    { name: 'b', frameCount: 9, speed: 5 },
  ];
  // Space at 20 ms waits in the buffer until a's next deadline (5 ticks
  // after frame 1, reached at 80 ms), where b's frame 1 shows instead.
  let r = run(files, every(10, 10), { 20: ['Space'] });
  assert.deepEqual(r.out, ['a:1@0', 'a:2@10', 'b:1@80', 'b:2@90']);
  // In a list of one file, Space starts that file again from frame 1.
  r = run([files[0]], every(10, 10), { 20: ['Space'] });
  assert.deepEqual(r.out, ['a:1@0', 'a:2@10', 'a:1@80', 'a:2@90']);
  r = run(files, every(10, 10), { 20: ['Escape'] });
  assert.deepEqual(r.out, ['a:1@0', 'a:2@10']);
  assert.equal(r.stop.reason, 'esc');
});

test('a pass with no frame to read takes no key: Space is left for the next file', () => {
  // z has a frame count of 1, so in a list of two its pass reads nothing;
  // the Space typed while z shows skips b's next play, not z's empty pass.
  const files = [
    { name: 'b', frameCount: 2, speed: 0 },
    { name: 'z', frameCount: 1, speed: 0 },
  ];
  const { out } = run(files, every(16, 6), { 48: ['Space'] });
  assert.deepEqual(
    out.map((s) => s.split('@')[0]),
    ['b:1', 'b:2', 'z:1', 'b:1', 'z:1', 'b:1'],
  );
});

test('files that cannot be opened: a message each pass, and the player\'s end rules', () => {
  const ok = (name) => ({ name, frameCount: 1, speed: 0 });
  const missing = (name) => ({ name, missing: true });
  // One missing of three: every pass says so and plays the other two.
  let r = run([ok('a'), missing('m'), ok('b')], every(16, 6));
  assert.deepEqual(
    r.out.map((s) => s.split('@')[0]),
    ['a:1', 'b:1', 'a:1', 'b:1', 'a:1', 'b:1'],
  );
  assert.deepEqual(r.messages, ["Couldn't find m", "Couldn't find m", "Couldn't find m"]);
  assert.equal(r.stop, null);
  // All missing: one pass, one message per file, then the end.
  r = run([missing('x'), missing('y')], every(16, 3));
  assert.deepEqual(r.messages, ["Couldn't find x", "Couldn't find y"]);
  assert.equal(r.stop.reason, 'failed');
  // Six of seven missing: the seventh plays once, then the end.
  const seven = [1, 2, 3, 4, 5, 6].map((i) => missing(`m${i}`)).concat([ok('g')]);
  r = run(seven, every(16, 5));
  assert.deepEqual(r.out.map((s) => s.split('@')[0]), ['g:1']);
  assert.equal(r.stop.reason, 'failed');
});

test('a file that stops the reader shows its frames before and then its message', () => {
  const { out, stop } = run([{ name: 'cut', frameCount: 5, speed: 0, stored: 3 }], every(16, 8));
  assert.deepEqual(out.map((s) => s.split('@')[0]), ['cut:1', 'cut:2', 'cut:3']);
  assert.deepEqual(stop, { reason: 'fatal', message: "Couldn't read all of cut" });
});

test('pause holds the picture; a step shows the next frame and counts the deadline from it', () => {
  const deck = makeDeck([{ name: 'a', frameCount: 9, speed: 3 }]);
  const p = new Playback(deck, 0);
  p.refresh(0);
  p.refresh(16);
  p.pause(true);
  for (const t of every(16, 20, 32)) p.refresh(t);
  assert.deepEqual(deck.shown, ['a:1', 'a:2']);
  p.stepNow(400); // ticks 28: the next deadline is 31
  assert.equal(p.shownFrame, 3);
  p.pause(false);
  assert.equal(p.refresh(430), false); // tick 30
  assert.equal(p.refresh(441), true); // tick 31
  assert.deepEqual(deck.shown, ['a:1', 'a:2', 'a:3', 'a:4']);
});

test('the moment a waiting frame\'s deadline is reached, for the page to sleep until', () => {
  for (const [kind, speed, wake] of [['fli', 5, 72], ['flc', 50, 50]]) {
    const deck = makeDeck([{ name: 'a', kind, frameCount: 9, speed }]);
    const p = new Playback(deck, null);
    p.refresh(16); // the count starts here
    assert.equal(p.wakeAtMs(), null, 'frame 2 follows at the next refresh');
    p.refresh(32);
    // FLI: 5 ticks are 71.08 ms, reached in whole milliseconds at 72 after 16.
    assert.equal(p.wakeAtMs(), 16 + wake, kind);
    assert.equal(p.refresh(16 + wake - 1), false, kind);
    assert.equal(p.refresh(16 + wake), true, kind);
  }
});
