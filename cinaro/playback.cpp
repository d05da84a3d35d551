// The playback loop: the playlist's passes, one file's passes with the ring
// frame, reading and checking each frame, and the pacing on the tick count.
#include <string>

#include "cinaro/pc/dac_sink.h"
#include "cinaro/player.h"

namespace cinaro {
namespace {

std::string shortReadText(const char* name) {
    return std::string("Couldn't read all of ") + name + "\n";
}

// Deadlines are sums on a 32-bit count that wraps.
std::int32_t ticksAfter(std::int32_t t, std::int16_t speed) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(t) +
                                     static_cast<std::uint32_t>(std::int32_t{speed}));
}

// What a keystroke does to the file playing.
enum class KeyEffect { PlayOn, NextFile, EndPlayback };

KeyEffect keystrokeEffect(std::uint16_t keystroke) {
    if (keystroke == kKeyEsc) {
        return KeyEffect::EndPlayback;
    }
    if (keystroke == kKeySpace) {
        return KeyEffect::NextFile;
    }
    // Any other key, or none.
    return KeyEffect::PlayOn;
}

PassEnd passEndOf(KeyEffect effect) {
    return effect == KeyEffect::NextFile ? PassEnd::NextFile : PassEnd::EndPlayback;
}

}  // namespace

std::uint16_t Player::pollKey() {
    // A window that cannot be drawn ends playback as Esc does.
    if (windowFailed_) {
        return kKeyEsc;
    }
    return machine_.keyboard.readKeystroke();
}

void Player::present() {
    if (!windowFailed_ && !machine_.refresh.present()) {
        windowFailed_ = true;
    }
}

WaitEnd Player::waitForRetrace(std::int64_t notBeforeNs) {
    const RetraceWait wait = machine_.refresh.waitForRetrace(notBeforeNs);
    if (wait.end == WaitEnd::Retrace) {
        tickClock_.wokeForRetrace(wait.retraceNs);
    }
    return wait.end;
}

void Player::waitVerticalRetrace() {
    const std::int64_t from = tickClock_.nowNs();
    for (;;) {
        present();
        if (waitForRetrace(from) != WaitEnd::RedrawDue || windowFailed_) {
            return;
        }
    }
}

ListEnd Player::playList() {
    if (playlist_ == nullptr) {
        return ListEnd::Empty;
    }
    std::int32_t loops = playlist_->next == nullptr ? kSingleFileLoops : 1;
    PassEnd result = PassEnd::NextFile;
    FliFile fli;
    for (;;) {
        int failures = 0;
        int visited = 0;
        for (PlayNode* node = playlist_; node != nullptr; node = node->next) {
            ++entriesSinceKeysRead_;
            if (openFli(node->name, fli)) {
                ++filesOpened_;
                result = playFli(node->name, fli, loops);
                closeFli(fli);
                if (result == PassEnd::EndPlayback) {
                    ++failures;
                    break;
                }
            } else {
                ++failures;
                ++failedOpens_;
                entriesSinceKeysRead_ = 0;
                if (pollKey() == kKeyEsc) {
                    return ListEnd::EndPlayback;
                }
            }
            ++visited;
        }
        if (result == PassEnd::EndPlayback) {
            return ListEnd::EndPlayback;
        }
        if (failures >= visited) {
            return ListEnd::EveryFileFailed;
        }
        if (failures > 5) {
            return ListEnd::TooManyFailures;
        }
    }
}

bool Player::openFli(const char* name, FliFile& fli) {
    FileHandle handle = fileOpen(machine_.files, name, kAccessRead);
    if (handle == kNoFile) {
        machine_.process.write(std::string("Couldn't find ") + name + "\n");
        return false;
    }
    readExact(name, handle, fli.bytes, static_cast<std::int32_t>(kFliHeaderSize));
    if (fli.header().magic != kFliMagic) {
        machine_.process.write(std::string(name) + " doesn't seem to be a FLI file, sorry\n");
        fileClose(machine_.files, handle);
        return false;
    }
    fli.setHandle(handle);
    machine_.video.showName(name);
    readFrame(name, handle);
    fli.setFrame2Offset(fileSeek(machine_.files, handle, 0, kSeekCurrent));
    return true;
}

void Player::closeFli(FliFile& fli) {
    fileCloseIfOpen(machine_.files, fli.handle());
    fli.setHandle(kNoFile);
}

std::int32_t Player::waitForDeadline(std::int32_t deadline) {
    std::int32_t t = getTicks();
    if (t >= deadline) {
        return t;
    }
    // The frame just drawn goes to the window at once, as the first retrace
    // wait of the VGA's loop would show it.
    present();
    // A stop request or an Esc already typed cuts the wait short; the poll
    // before the next frame then ends playback. Otherwise the wait ends at
    // the first retrace at which the count has reached the deadline, which
    // is where the VGA's loop, reading the count at every retrace, ends.
    while (t < deadline && !windowFailed_ && !machine_.keyboard.escapePending()) {
        if (waitForRetrace(ticks_.timeTicksReach(deadline)) == WaitEnd::RedrawDue) {
            present();
        }
        t = getTicks();
    }
    return t;
}

PassEnd Player::playFli(const char* name, FliFile& fli, std::int32_t loops) {
    const FliHeader header = fli.header();
    std::int32_t deadline = ticksAfter(getTicks(), header.speed);
    for (;;) {
        --loops;
        if (loops < 0) {
            return PassEnd::NextFile;
        }
        if (fileSeek(machine_.files, fli.handle(), fli.frame2Offset(), kSeekStart) < 0) {
            return PassEnd::EndPlayback;
        }
        std::int32_t frames = header.frameCount;
        if (loops == 0) {
            --frames;
        }
        // A pass without frames reads no key: one typed now waits for the
        // next frame of the list. Only once a whole list's worth of entries
        // has gone by with no key read (no file of it has a frame to play)
        // does such a pass look at the keyboard, so that Esc and the close
        // button can end any playlist; when another pass of this file
        // follows, it also waits for one retrace, so that such passes do not
        // spin.
        if (frames < 1 && entriesSinceKeysRead_ >= listLength_) {
            KeyEffect effect = keystrokeEffect(pollKey());
            if (effect != KeyEffect::PlayOn) {
                return passEndOf(effect);
            }
            if (loops > 0) {
                waitVerticalRetrace();
            }
        }
        for (std::int32_t i = 1; i <= frames; ++i) {
            KeyEffect effect = keystrokeEffect(pollKey());
            entriesSinceKeysRead_ = 0;
            if (effect != KeyEffect::PlayOn) {
                return passEndOf(effect);
            }
            readFrame(name, fli.handle());
            std::int32_t t = waitForDeadline(deadline);
            deadline = ticksAfter(t, header.speed);
        }
    }
}

void Player::readExact(const char* name, FileHandle handle, std::span<std::uint8_t> buffer,
                       std::int32_t count) {
    std::int32_t moved = fileBlockIo(machine_.files, handle, buffer, count, BlockFunction::Read);
    if (moved < count) {
        fatalError(shortReadText(name));
    }
}

void Player::readFrame(const char* name, FileHandle handle) {
    std::span<std::uint8_t> buffer(frameBuffer_, kFrameBufferSize);
    readExact(name, handle, buffer.first(kFrameHeaderSize),
              static_cast<std::int32_t>(kFrameHeaderSize));
    const FrameHeader header = parseFrameHeader(buffer.first<kFrameHeaderSize>());
    if (const std::optional<ReaderCheck> failed = frameHeaderFailure(header)) {
        if (*failed == ReaderCheck::FrameMagic)
            fatalError("Bad magic! Not a FLI frame");
        fatalError(std::string("File ") + name + " appears to be damaged");
    }
    const std::size_t frameBytes = frameBytesRead(header);
    readExact(name, handle, buffer.subspan(kFrameHeaderSize),
              static_cast<std::int32_t>(frameBytes - kFrameHeaderSize));
    // The frame as the VGA shows it: one retrace wait, then the frame with
    // its colours going to the DAC. The player's own wait presents and
    // sleeps in place of the spin on the status register.
    waitVerticalRetrace();
    DacSink dac(machine_.vga);
    decodeFrame(screen_, buffer.first(frameBytes), &dac);
}

}  // namespace cinaro
