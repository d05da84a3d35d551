// The FLI player: command line, playlist and program run, the playback loop
// with its frame pacing, and the one fatal path. All of it runs on the
// machine interfaces of cinaro/pc/machine.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/fli.h"
#include "cinaro/pc/machine.h"
#include "cinaro/pc/ticks.h"

namespace cinaro {

// Passes over a file's frames when the playlist holds exactly one name.
inline constexpr std::int32_t kSingleFileLoops = 1'000'000;

struct PlayNode {
    PlayNode* next = nullptr;
    char* name = nullptr;
};

// The open-file record: the file's 128 header bytes as read, with the
// player's own two fields in bytes 26 to 31, which are never read from the
// file.
struct FliFile {
    static constexpr std::size_t kHandleAt = 26;
    static constexpr std::size_t kFrame2OffsetAt = 28;

    std::array<std::uint8_t, kFliHeaderSize> bytes{};

    FliHeader header() const { return parseFliHeader(bytes); }
    FileHandle handle() const;
    void setHandle(FileHandle handle);
    std::int32_t frame2Offset() const;
    void setFrame2Offset(std::int32_t offset);
};

class Player {
  public:
    explicit Player(Machine& machine);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The program run over the command-line arguments (without the program
    // name). Returns the exit status of an ordinary end; a fatal error ends
    // the process through Process::exit with 255.
    int run(std::span<const char* const> names);

    // Driver.
    void* allocOrExit(std::size_t bytes);
    char* copyString(const char* text);
    void addName(const char* name);
    void reversePlaylist();
    bool startGraphics();
    void endGraphics();
    [[noreturn]] void fatalError(std::string_view text);

    // Playback.
    void playList();
    bool openFli(const char* name, FliFile& fli);
    int playFli(const char* name, FliFile& fli, std::int32_t loops);
    void closeFli(FliFile& fli);
    // Neither returns on a short read or a frame it cannot take: both end
    // the program through fatalError.
    void readFrame(const char* name, FileHandle handle);
    void readExact(const char* name, FileHandle handle, std::span<std::uint8_t> buffer,
                   std::int32_t count);
    std::uint16_t pollKey();
    std::int32_t getTicks() { return ticks_.getTicks(); }

    PlayNode* playlist() const { return playlist_; }
    std::span<const std::uint8_t> memoryPalette() const { return palette_; }
    bool tickInstalled() const { return tickInstalled_; }

  private:
    void printUsage();
    // Waits for the deadline of the frame just shown; returns the tick count
    // read last.
    std::int32_t waitForDeadline(std::int32_t deadline);

    Machine& machine_;
    TickService ticks_;
    std::array<std::uint8_t, kPaletteBytes> palette_{};
    Screen screen_;
    PlayNode* playlist_ = nullptr;
    std::uint8_t* frameBuffer_ = nullptr;
    std::uint8_t savedVideoMode_ = 0;
    bool videoModeSaved_ = false;
    bool tickInstalled_ = false;
};

}  // namespace cinaro
