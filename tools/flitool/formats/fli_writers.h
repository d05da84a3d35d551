// FLI and FLC files written from the animation model, each whole or not at
// all once it is finished.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tools/flitool/formats/animation_writer.h"

namespace flitool {

// A writer of a FLI (320x200, 6-bit levels, a delay in ticks) or a FLC
// (any size, 8-bit levels, a delay in milliseconds) at `path`. Every frame
// has one delay, a file's speed: the last frame's is written.
class AnimationFileWriter : public AnimationWriter {
  public:
    // How many frames and bytes the finished file holds.
    std::size_t frames() const { return frames_; }
    std::size_t bytes() const { return bytes_; }

  protected:
    std::size_t frames_ = 0;
    std::size_t bytes_ = 0;
};

std::unique_ptr<AnimationFileWriter> makeFliWriter(const std::string& path);
std::unique_ptr<AnimationFileWriter> makeFlcWriter(const std::string& path);

}  // namespace flitool
