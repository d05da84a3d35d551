// The frames of a FLI or FLC file, decoded one at a time into the
// animation model's terms, so that an export holds one picture however many
// frames the file has.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "tools/flitool/model/animation.h"

namespace flitool {

class FrameSource {
  public:
    virtual ~FrameSource() = default;

    // Reads FILE, a FLI or a FLC by its magic, for `command` ("flitool
    // export"). When it cannot be read, says so on standard error and
    // returns nothing.
    static std::unique_ptr<FrameSource> open(const std::string& path, const char* command);

    // Size, levels, delay unit, pixel aspect and ring flag of the file;
    // `frames` stays empty.
    const model::Animation& header() const { return header_; }
    // Frames 1 to N that the walk found, the ring frame not counted.
    std::size_t framesShown() const { return shown_; }
    // Frames the walk found, the ring frame counted.
    std::size_t framesStored() const { return stored_; }
    // The frame count the header promises.
    std::size_t framesPromised() const { return promised_; }
    // The header's frame count and speed as the file states them: a FLI's
    // may be 0 or below, which framesPromised() and the frames' delays
    // leave out. A FLC's speed is in milliseconds.
    long declaredFrames() const { return declaredFrames_; }
    long declaredSpeed() const { return declaredSpeed_; }
    // Why the walk stopped early, as a sentence; nothing when it did not.
    const std::optional<std::string>& stop() const { return stop_; }

    // Decodes the next stored frame (the ring frame last) into `frame`, as
    // it is shown: its pixels, the colours at that frame and its delay.
    // False once every stored frame was given.
    virtual bool next(model::Frame& frame) = 0;
    // Starts again at frame 1, in the buffers it had.
    virtual void rewind() = 0;
    // True once the file was found shorter than when it was read: the
    // frames given since are not the file's. Checked after each frame.
    virtual bool changed() const = 0;

  protected:
    model::Animation header_;
    std::size_t shown_ = 0;
    std::size_t stored_ = 0;
    std::size_t promised_ = 0;
    long declaredFrames_ = 0;
    long declaredSpeed_ = 0;
    std::optional<std::string> stop_;
};

}  // namespace flitool
