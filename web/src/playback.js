// The playback loop of the page, as the player runs it: the playlist's
// passes, one file's passes through its ring frame, the keys read before
// each frame, and the pacing on the tick count. It owns no clock and no
// screen: the page hands it each display refresh's time, and a deck that
// opens files and shows their stored frames. Tests hand it made-up times.
(function (root) {
  'use strict';

  // The player's tick service: the PC timer's input clock over the divisor
  // it is set to, 1193182 / 16962, about 70.344 ticks a second.
  const TICKS_PER_SECOND = 1193182 / 16962;
  // A list of one file plays it this many passes before it opens it again.
  const SINGLE_FILE_LOOPS = 1000000;
  // A pass ends playback once more than this many files failed to open.
  const MAX_FAILURES = 5;

  // FLI counts in ticks, FLC in milliseconds, both from the moment
  // playback started, in whole units as the tick count is read.
  function clockUnits(kind, elapsedMs) {
    if (kind === 'fli') return Math.floor((elapsedMs * TICKS_PER_SECOND) / 1000);
    return Math.floor(elapsedMs);
  }

  // deck.count(): files in the list.
  // deck.open(i): { ok: true, kind: 'fli' | 'flc', frameCount, speed }, or
  //   { ok: false, message } when the file cannot be played at all.
  // deck.show(n): decodes and shows stored frame n of the open file (0 is
  //   frame 1) and returns true, or returns a message when the file cannot
  //   give that frame (the reader stopped before it).
  // deck.close(): the file is done with.
  // onStop(reason, message): playback ended; reason 'esc', 'failed' (no
  //   file of a pass could be opened), 'fatal' (a file stopped the reader).
  class Playback {
    // `startMs`: when the tick count was 0; null for the first refresh.
    constructor(deck, startMs, onStop) {
      this.deck = deck;
      this.startMs = startMs;
      this.onStop = onStop || function () {};
      this.loops = deck.count() === 1 ? SINGLE_FILE_LOOPS : 1;
      this.state = 'open';
      this.listIndex = 0;
      this.failures = 0;
      this.visited = 0;
      this.file = null;
      this.loopsLeft = 0;
      this.passFrames = 0;
      this.frameInPass = 0;
      this.passStarted = false;
      this.deadline = 0;
      this.waiting = false;
      this.keys = [];
      this.paused = false;
      this.shownFrame = 0; // the file's frame number on screen, 0 for none
      this.messages = [];
      if (deck.count() === 0) this.finish('empty', '');
    }

    get stopped() {
      return this.state === 'stopped';
    }

    units(nowMs) {
      return clockUnits(this.file ? this.file.kind : 'fli', nowMs - this.startMs);
    }

    // Space waits in the keyboard buffer for the next frame's poll, as in
    // the player; Esc ends playback at once, also during a long wait.
    key(name) {
      if (this.stopped) return;
      if (name === 'Escape') this.finish('esc', '');
      else this.keys.push(name);
    }

    pollKey() {
      return this.keys.length ? this.keys.shift() : null;
    }

    pause(on) {
      this.paused = on;
    }

    // While a shown frame waits for its deadline: the first moment (ms, on
    // the refresh clock) at which the count reaches it, so that the page
    // need not look at the refreshes before. Null when the next refresh
    // may already show a frame, or nothing is to be shown.
    wakeAtMs() {
      if (!this.waiting || this.paused || this.stopped) return null;
      if (this.file.kind === 'fli') return this.startMs + Math.ceil((this.deadline * 1000) / TICKS_PER_SECOND);
      return this.startMs + this.deadline;
    }

    // One refresh of the display at `nowMs`. Returns true when a frame was
    // shown. At most one frame is shown per refresh: two in one would only
    // ever show the second.
    refresh(nowMs) {
      if (this.stopped || this.paused) return false;
      if (this.startMs === null) this.startMs = nowMs;
      const t = this.units(nowMs);
      if (this.waiting) {
        if (t < this.deadline) return false;
        this.waiting = false;
        this.deadline = t + this.file.speed;
      }
      return this.step(nowMs);
    }

    // Shows the next frame now, whatever the deadline (single step while
    // paused); the next deadline counts from this moment.
    stepNow(nowMs) {
      if (this.stopped) return false;
      if (this.startMs === null) this.startMs = nowMs;
      // As if the wait for the deadline had ended now.
      if (this.state === 'frames') this.deadline = this.units(nowMs) + this.file.speed;
      this.waiting = false;
      return this.step(nowMs);
    }

    step(nowMs) {
      // Bounded: each turn opens a file, ends a pass or shows a frame, and
      // a list with no file that opens ends after one pass.
      for (let guard = 0; guard < 4 * this.deck.count() + 8; ++guard) {
        if (this.stopped) return false;
        if (this.state === 'open') {
          if (this.openNext(nowMs)) return true;
          continue;
        }
        // Start of a pass: rewind to frame 2.
        if (!this.passStarted) {
          this.loopsLeft -= 1;
          if (this.loopsLeft < 0) {
            this.endFile();
            continue;
          }
          this.passFrames = this.file.frameCount - (this.loopsLeft === 0 ? 1 : 0);
          this.frameInPass = 1;
          this.passStarted = true;
        }
        if (this.frameInPass > this.passFrames) {
          this.passStarted = false;
          continue;
        }
        if (this.pollKey() === 'Space') {
          this.endFile();
          continue;
        }
        const shown = this.deck.show(this.frameInPass);
        if (shown !== true) {
          this.finish('fatal', shown);
          return false;
        }
        this.shownFrame = this.frameInPass + 1;
        this.frameInPass += 1;
        // The first reading of the count right after drawing: a deadline
        // already reached ends the wait at once.
        const t = this.units(nowMs);
        if (t >= this.deadline) this.deadline = t + this.file.speed;
        else this.waiting = true;
        return true;
      }
      return false;
    }

    openNext(nowMs) {
      const opened = this.deck.open(this.listIndex);
      if (!opened.ok) {
        this.messages.push(opened.message);
        this.failures += 1;
        // The poll after a failed open takes one key and drops it.
        this.pollKey();
        this.visited += 1;
        this.nextInList();
        return false;
      }
      this.file = opened;
      const shown = this.deck.show(0);
      if (shown !== true) {
        this.finish('fatal', shown);
        return false;
      }
      this.shownFrame = 1;
      this.deadline = this.units(nowMs) + opened.speed;
      this.loopsLeft = this.loops;
      // A file without frames after the first has empty passes only, and
      // reads no key in them: they are all over at once.
      if (opened.frameCount < 1) this.loopsLeft = 0;
      this.passStarted = false;
      this.state = 'frames';
      return true;
    }

    endFile() {
      this.deck.close();
      this.visited += 1;
      this.nextInList();
    }

    nextInList() {
      this.state = 'open';
      this.listIndex += 1;
      if (this.listIndex < this.deck.count()) return;
      this.listIndex = 0;
      if (this.failures >= this.visited || this.failures > MAX_FAILURES) {
        this.finish('failed', '');
        return;
      }
      this.failures = 0;
      this.visited = 0;
    }

    finish(reason, message) {
      if (this.stopped) return;
      this.state = 'stopped';
      this.waiting = false;
      if (this.file) this.deck.close();
      this.onStop(reason, message);
    }
  }

  const api = { Playback, TICKS_PER_SECOND, SINGLE_FILE_LOOPS, clockUnits };
  if (typeof module !== 'undefined' && module.exports) module.exports = api;
  else root.FliPlayback = api;
})(this);
