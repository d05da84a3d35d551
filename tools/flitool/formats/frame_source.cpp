/*
 * Decodes FLI and FLC files frame by frame behind one interface. open() picks the loader by file
 * type, and the source's constructor turns the loaded scan into a common header and frame counts.
 * Each next() then decodes one stored frame over the picture left by the previous one and copies
 * the result out, so frames can only be reached in order, and rewind() clears that picture before
 * a second pass.
 */
#include "tools/flitool/formats/frame_source.h"

#include <algorithm>
#include <cstdio>

#include "cinaro/fli/decoder.h"
#include "cinaro/fli/flc.h"
#include "tools/flitool/containers/fli/flc_file.h"
#include "tools/flitool/containers/fli/fli_file.h"
#include "tools/flitool/palettes/dac_palette.h"

namespace flitool {

namespace {

class FliSource final : public FrameSource {
  public:
    explicit FliSource(std::unique_ptr<LoadedFli> loaded) : loaded_(std::move(loaded)) {
        const FliScan& scan = loaded_->scan;
        header_.width = cinaro::kScreenWidth;
        header_.height = cinaro::kScreenHeight;
        header_.levels = model::PaletteLevels::Dac6;
        header_.delayUnit = model::DelayUnit::Ticks;
        header_.aspect = model::kFliPixelAspect;
        const int count = scan.header->frameCount;
        // A negative count becomes 0 here, while declaredFrames_ keeps the header's own value.
        promised_ = static_cast<std::size_t>(std::max(count, 0));
        declaredFrames_ = count;
        declaredSpeed_ = scan.header->speed;
        stored_ = scan.frames.size();
        // Frame count + 1 frames hold a ring frame; fewer are frames 1 on.
        header_.ringFrame = count >= 1 && stored_ > promised_;
        // With 10 frames promised and 11 stored, 10 are shown and the last is the ring frame. With
        // 7 stored, all 7 are shown and there is no ring frame.
        shown_ = std::min(stored_, promised_);
        stop_ = scan.stop;
        // A speed of 0 or below still shows each frame for one retrace,
        // about a tick.
        delay_ = static_cast<std::uint32_t>(std::max<long>(scan.header->speed, 1));
        rewind();
    }

    bool next(model::Frame& frame) override {
        const FliScan& scan = loaded_->scan;
        if (at_ >= scan.frames.size())
            return false;
        // The decoder draws over what decoded_ and dac_ hold from earlier frames, which is why
        // neither is cleared between calls.
        cinaro::decodeFrame(decoded_.screen, scan.frames[at_].bytes, &dac_);
        frame.pixels.assign(decoded_.pixels.begin(), decoded_.pixels.end());
        // The colours come from dac_, which carries palette changes from one frame to the next.
        std::copy(dac_.levels().begin(), dac_.levels().end(), frame.palette.begin());
        frame.delay = delay_;
        ++at_;
        return true;
    }

    void rewind() override {
        // Pixels, palette and DAC all go back to their start, or the first frames of a second pass
        // could show remains of the last.
        std::fill(decoded_.pixels.begin(), decoded_.pixels.end(), 0);
        std::fill(decoded_.palette.begin(), decoded_.palette.end(), 0);
        dac_.reset();
        at_ = 0;
    }

    bool changed() const override { return loaded_->bytes.shortened(); }

  private:
    std::unique_ptr<LoadedFli> loaded_;
    cinaro::ScreenBuffers decoded_;
    DacPalette dac_;
    std::uint32_t delay_ = 1;
    std::size_t at_ = 0;
};

class FlcSource final : public FrameSource {
  public:
    explicit FlcSource(std::unique_ptr<LoadedFlc> loaded) : loaded_(std::move(loaded)) {
        const cinaro::FlcScan& scan = loaded_->scan;
        header_.width = scan.header.width;
        header_.height = scan.header.height;
        header_.levels = model::PaletteLevels::Full8;
        header_.delayUnit = model::DelayUnit::Milliseconds;
        header_.aspect = model::flcPixelAspect(scan.header.aspectDx, scan.header.aspectDy);
        header_.ringFrame = scan.ringFrame;
        promised_ = scan.header.frames;
        declaredFrames_ = scan.header.frames;
        declaredSpeed_ = static_cast<long>(scan.header.speedMs);
        // stored_ counts every frame the scan found, and next() hands out that many; a caller that
        // wants no ring frame stops after framesShown().
        stored_ = scan.frames.size();
        shown_ = scan.framesShown();
        stop_ = scan.stop;
        std::string error;
        // The reason for a failure is dropped here. picture_ then stays empty, and next() returns
        // false from the first call.
        picture_ = cinaro::makeFlcPicture(header_.width, header_.height, error);
    }

    bool next(model::Frame& frame) override {
        const cinaro::FlcScan& scan = loaded_->scan;
        if (at_ >= scan.frames.size() || !picture_)
            return false;
        cinaro::decodeFlcFrame(*picture_, scan.frames[at_].bytes);
        frame.pixels.assign(picture_->pixels.begin(), picture_->pixels.end());
        std::copy(picture_->palette.begin(), picture_->palette.end(), frame.palette.begin());
        frame.delay = scan.header.speedMs;
        ++at_;
        return true;
    }

    void rewind() override {
        if (picture_) {
            std::fill(picture_->pixels.begin(), picture_->pixels.end(), 0);
            picture_->palette.fill(0);
            // The flag goes to false whatever the last decoded frame left in it.
            picture_->knownBlack = false;
        }
        at_ = 0;
    }

    bool changed() const override { return loaded_->bytes.shortened(); }

  private:
    std::unique_ptr<LoadedFlc> loaded_;
    std::optional<cinaro::FlcPicture> picture_;
    std::size_t at_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> FrameSource::open(const std::string& path, const char* command) {
    // Whatever is not of the FLC family goes to the FLI loader, so that loader also deals with
    // files that are neither.
    if (isFlcFamilyFile(path)) {
        auto loaded = loadFlc(path, command);
        if (!loaded)
            return nullptr;
        return std::make_unique<FlcSource>(std::move(loaded));
    }
    auto loaded = loadFli(path, command);
    if (!loaded)
        return nullptr;
    return std::make_unique<FliSource>(std::move(loaded));
}

}  // namespace flitool
