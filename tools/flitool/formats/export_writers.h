// The writers of `flitool export`, each picture enlarged `scale` times:
// PNG frames in a folder, a GIF, a WebP, an APNG. The frames come in the
// source's own levels and delay unit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "tools/flitool/formats/animation_writer.h"

namespace flitool {

// DIR/frame-NNNN.png for each frame, in a DIR that exists, numbered from
// `first` and named as exportFrameName names them among frames up to
// `largest`; each written is said with --verbose, for `command`.
std::unique_ptr<AnimationWriter> makePngFramesWriter(const std::string& dir, std::size_t first,
                                                     int largest, int scale, const char* command);
// One pass of the frames, looping for ever; written as it is made.
std::unique_ptr<AnimationWriter> makeGifWriter(const std::string& path, int scale);
// One pass of the frames, looping for ever; each frame compressed as it
// comes, the file written once they are all in.
std::unique_ptr<AnimationWriter> makeWebpWriter(const std::string& path, int scale);
std::unique_ptr<AnimationWriter> makeApngWriter(const std::string& path, int scale);

}  // namespace flitool
