// What writes an animation out a frame at a time, so that memory stays at a
// frame or two however long the animation is: the header first, then each
// frame in order, then the end.
#pragma once

#include <string>

#include "tools/flitool/model/animation.h"

namespace flitool {

class AnimationWriter {
  public:
    virtual ~AnimationWriter() = default;

    // A writer that numbers its colours by the whole animation sees every
    // frame once through note() before begin().
    virtual bool wantsFirstPass() const { return false; }
    virtual void note(const model::Frame&) {}

    // `header` gives the size, levels, delay unit and pixel aspect of the
    // frames to come; its `frames` stays empty. Each call returns false
    // with `error` set when the writing cannot go on: what went wrong, with
    // the file it concerns first ("OUT: cannot be written: WHY").
    virtual bool begin(const model::Animation& header, std::string& error) = 0;
    virtual bool add(const model::Frame& frame, std::string& error) = 0;
    virtual bool finish(std::string& error) = 0;
};

}  // namespace flitool
