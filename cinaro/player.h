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
#include "cinaro/pc/retrace.h"
#include "cinaro/pc/ticks.h"

namespace cinaro {

// Passes over a file's frames when the playlist holds exactly one name.
inline constexpr std::int32_t kSingleFileLoops = 1'000'000;

// How one file's passes ended: go on with the next file (Space, or all
// passes done), or end all playback (Esc, or the rewind failed).
enum class PassEnd { NextFile, EndPlayback };

// Why the playlist's passes ended.
enum class ListEnd {
    Empty,
    EndPlayback,      // Esc, a stop request, a failed rewind
    EveryFileFailed,  // a pass in which every file failed to open
    TooManyFailures,  // a pass in which more than five files failed
};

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
    // name). Returns the exit status of an ordinary end: 1 when no window
    // could be had or drawn, or when not one file of the list could be
    // played; else 0. A fatal error ends the process through Process::exit
    // with 255.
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
    ListEnd playList();
    bool openFli(const char* name, FliFile& fli);
    PassEnd playFli(const char* name, FliFile& fli, std::int32_t loops);
    void closeFli(FliFile& fli);
    // Neither returns on a short read or a frame it cannot take: both end
    // the program through fatalError.
    void readFrame(const char* name, FileHandle handle);
    void readExact(const char* name, FileHandle handle, std::span<std::uint8_t> buffer,
                   std::int32_t count);
    std::uint16_t pollKey();
    std::int32_t getTicks() { return ticks_.getTicks(); }
    // One wait of the machine's; a retrace reached also sets the tick
    // clock to it.
    WaitEnd waitForRetrace(std::int64_t notBeforeNs);
    // Shows what was drawn, then waits for the next retrace: the host's
    // form of the VGA's wait, after which the tick count reads as at the
    // retrace itself.
    void waitVerticalRetrace();

    PlayNode* playlist() const { return playlist_; }
    std::span<const std::uint8_t> memoryPalette() const { return palette_; }
    bool tickInstalled() const { return tickInstalled_; }
    // The window could not be drawn; playback ends as on Esc.
    bool windowFailed() const { return windowFailed_; }

  private:
    void printUsage();
    void present();
    // Waits for the deadline of the frame just drawn, asleep until the first
    // retrace at which the tick count has reached it; returns the tick count
    // read last.
    std::int32_t waitForDeadline(std::int32_t deadline);

    Machine& machine_;
    // Readings taken right after a retrace wait give the retrace's time.
    RetraceAlignedClock tickClock_;
    TickService ticks_;
    std::array<std::uint8_t, kPaletteBytes> palette_{};
    Screen screen_;
    PlayNode* playlist_ = nullptr;
    std::uint8_t* frameBuffer_ = nullptr;
    std::uint8_t savedVideoMode_ = 0;
    bool videoModeSaved_ = false;
    bool tickInstalled_ = false;
    bool windowFailed_ = false;
    // Files opened and shown, and names that could not be, in this run.
    long filesOpened_ = 0;
    long failedOpens_ = 0;
    long listLength_ = 0;
    // Playlist entries visited since the keyboard was last read before a
    // frame or after a failed open.
    long entriesSinceKeysRead_ = 0;
};

}  // namespace cinaro
