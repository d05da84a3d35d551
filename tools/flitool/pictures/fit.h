// Scaling a picture into a frame of another size: an area (box) filter,
// the aspect kept, the rest of the frame filled with a background colour.
#pragma once

#include "tools/flitool/model/animation.h"
#include "tools/flitool/pictures/picture.h"

namespace flitool::pictures {

struct FitTarget {
    int width = 0;
    int height = 0;
    // The shape of the frame's pixels as shown; FLI's are 5:6.
    model::PixelAspect frameAspect;
    // The shape of the picture's pixels as shown; square for photographs
    // and video frames.
    model::PixelAspect pictureAspect;
    Rgb background;
};

// Where the picture lands in the frame.
struct FitPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest placement of the picture, centred, that shows it at its own
// aspect within the frame; each side at least 1 pixel. The picture, the
// frame and both aspects have sides of at least 1, as the readers give them.
FitPlacement fitPlacement(int pictureWidth, int pictureHeight, const FitTarget& target);

// The picture scaled into its placement, each frame pixel the average of the
// picture's area it covers (levels averaged as stored), on a frame of the
// background colour. The picture is composed over the background first; the
// result is opaque and carries no indices. A picture already of the frame's
// size and aspect comes back unchanged, indices and all.
Picture fitPicture(const Picture& picture, const FitTarget& target);

}  // namespace flitool::pictures
