// FLI and FLC files written from the animation model, each whole or not at
// all once it is finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/flitool/formats/animation_writer.h"

namespace flitool {

// A writer of a FLI (320x200, 6-bit levels, a delay in ticks) or a FLC
// (any size, 8-bit levels, a delay in milliseconds) at `path`. A file has
// one speed: the last frame's delay, unless setSpeed() gives it. Errors
// name the file, as "OUT: cannot be written: WHY".
class AnimationFileWriter : public AnimationWriter {
  public:
    // The file's one speed, in place of the frames' delays, for a speed
    // known only once every frame is in.
    void setSpeed(std::uint32_t delay) { speed_ = delay; }
    // How many frames and bytes the finished file holds.
    std::size_t frames() const { return frames_; }
    std::size_t bytes() const { return bytes_; }

  protected:
    std::optional<std::uint32_t> speed_;
    std::size_t frames_ = 0;
    std::size_t bytes_ = 0;
};

std::unique_ptr<AnimationFileWriter> makeFliWriter(const std::string& path);
// A FLC of more than `maxBytes` is refused, as soon as the frames so far
// hold more, and nothing is written.
std::unique_ptr<AnimationFileWriter> makeFlcWriter(const std::string& path,
                                                   std::size_t maxBytes = SIZE_MAX);

}  // namespace flitool
