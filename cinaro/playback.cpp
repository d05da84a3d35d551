// The playback loop: the playlist's passes, one file's passes with the ring
// frame, reading and checking each frame, and the pacing on the tick count.
#include <algorithm>
#include <optional>
#include <string>

#include "cinaro/pc/dac_sink.h"
#include "cinaro/pc/stop_signals.h"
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

// What a keystroke does to the file playing: Esc ends playback (0), Space
// goes on to the next file (1); any other key, or none, plays on.
std::optional<int> keystrokeEnds(std::uint16_t keystroke) {
    if (keystroke == kKeyEsc) {
        return 0;
    }
    if (keystroke == kKeySpace) {
        return 1;
    }
    return std::nullopt;
}

}  // namespace

std::uint16_t Player::pollKey() {
    // Ctrl+C and the other stop signals count as Esc, every time they are
    // asked about.
    if (stopSignalled()) {
        return kKeyEsc;
    }
    return machine_.keyboard.readKeystroke();
}

void Player::playList() {
    if (playlist_ == nullptr) {
        return;
    }
    std::int32_t loops = playlist_->next == nullptr ? kSingleFileLoops : 1;
    int result = 1;
    FliFile fli;
    for (;;) {
        int failures = 0;
        int visited = 0;
        for (PlayNode* node = playlist_; node != nullptr; node = node->next) {
            if (openFli(node->name, fli)) {
                result = playFli(node->name, fli, loops);
                closeFli(fli);
                if (result == 0) {
                    ++failures;
                    break;
                }
            } else {
                ++failures;
                if (pollKey() == kKeyEsc) {
                    return;
                }
            }
            ++visited;
        }
        if (failures >= visited || failures > 5 || result == 0) {
            return;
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
    // A close request, a stop signal or an Esc already typed cuts the wait
    // short; the poll before the next frame then ends playback.
    while (t < deadline && !machine_.keyboard.escapePending() && !stopSignalled()) {
        waitVerticalRetrace(machine_.vga);
        t = getTicks();
    }
    return t;
}

int Player::playFli(const char* name, FliFile& fli, std::int32_t loops) {
    const FliHeader header = fli.header();
    std::int32_t deadline = ticksAfter(getTicks(), header.speed);
    for (;;) {
        --loops;
        if (loops < 0) {
            return 1;
        }
        if (fileSeek(machine_.files, fli.handle(), fli.frame2Offset(), kSeekStart) < 0) {
            return 0;
        }
        std::int32_t frames = header.frameCount;
        if (loops == 0) {
            --frames;
        }
        if (frames < 1) {
            // A pass without frames still looks at the keyboard, so that Esc
            // and the close button can end any playlist; when another pass of
            // this file follows, it also waits for one retrace, so that such
            // passes do not spin.
            if (std::optional<int> end = keystrokeEnds(pollKey())) {
                return *end;
            }
            if (loops > 0) {
                waitVerticalRetrace(machine_.vga);
            }
        }
        for (std::int32_t i = 1; i <= frames; ++i) {
            if (std::optional<int> end = keystrokeEnds(pollKey())) {
                return *end;
            }
            readFrame(name, fli.handle());
            std::int32_t t = waitForDeadline(deadline);
            deadline = ticksAfter(t, header.speed);
        }
    }
}

void Player::readExact(const char* name, FileHandle handle, std::span<std::uint8_t> buffer,
                       std::int32_t count) {
    std::int32_t moved = fileBlockIo(machine_.files, handle, buffer, count, BlockFunction::read);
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
    decodeFrameForDisplay(screen_, buffer.first(frameBytes), machine_.vga);
}

}  // namespace cinaro
