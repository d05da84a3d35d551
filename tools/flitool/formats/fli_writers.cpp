/*
 * Packs frames into a FLI or a FLC in memory and writes the file in one step at the end. begin()
 * checks the size or sets up the encoder, add() copies each frame into a reused picture and
 * encodes it, and finish() takes the encoder's bytes, records the counts and writes the file
 * atomically. The output path is untouched until finish(), so a refusal in begin() or add()
 * creates no file.
 */
#include "tools/flitool/formats/fli_writers.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "tools/flitool/containers/fli/encoder.h"
#include "tools/flitool/containers/fli/flc_encoder.h"
#include "tools/flitool/files/output_file.h"

namespace flitool {

namespace {

bool written(const std::string& path, std::span<const std::uint8_t> file, std::string& error) {
    std::string why;
    if (writeFileAtomically(path, file, why))
        return true;
    error = path + ": cannot be written: " + why;
    return false;
}

class FliWriter final : public AnimationFileWriter {
  public:
    explicit FliWriter(std::string path) : path_(std::move(path)) {}

    bool begin(const model::Animation& header, std::string& error) override {
        if (header.width != cinaro::kScreenWidth || header.height != cinaro::kScreenHeight) {
            error = path_ + ": a FLI holds pictures of 320x200 only";
            return false;
        }
        return true;
    }

    bool add(const model::Frame& frame, std::string& error) override {
        picture_.pixels = frame.pixels;
        // The levels are copied unchanged, so the frames must already be in six-bit levels.
        std::copy(frame.palette.begin(), frame.palette.end(), picture_.palette.begin());
        if (!encoder_.addFrame(picture_)) {
            error = path_ + ": more frames than a FLI holds (" + std::to_string(kMaxFrames) + ")";
            return false;
        }
        // Overwritten by each accepted frame, so the last one gives the file's speed unless
        // setSpeed() was called.
        delay_ = frame.delay;
        return true;
    }

    bool finish(std::string& error) override {
        const std::vector<std::uint8_t> file =
            encoder_.finish(static_cast<std::int16_t>(speed_.value_or(delay_)));
        // Both counts are set before the write is tried, so they are filled even when it fails.
        frames_ = encoder_.frameCount();
        bytes_ = file.size();
        return written(path_, file, error);
    }

  private:
    std::string path_;
    FliEncoder encoder_;
    Picture picture_;
    std::uint32_t delay_ = 0;
};

// picture_ and encoder_ are empty until begin() succeeds. add() uses both and finish() the encoder
// without checking, so begin() must come first.
class FlcWriter final : public AnimationFileWriter {
  public:
    FlcWriter(std::string path, std::size_t maxBytes)
        : path_(std::move(path)), maxBytes_(maxBytes) {}

    bool begin(const model::Animation& header, std::string& error) override {
        picture_ = cinaro::makeFlcPicture(header.width, header.height, error);
        if (!picture_)
            return false;
        encoder_.emplace(header.width, header.height);
        return true;
    }

    bool add(const model::Frame& frame, std::string& error) override {
        picture_->pixels = frame.pixels;
        std::copy(frame.palette.begin(), frame.palette.end(), picture_->palette.begin());
        if (!encoder_->addFrame(*picture_)) {
            error =
                path_ + ": more frames than a FLC holds (" + std::to_string(kMaxFlcFrames) + ")";
            return false;
        }
        delay_ = frame.delay;
        // Checking after each frame stops a long animation as soon as it is too large. With a cap
        // of 1000 bytes, 1000 passes and 1001 is refused.
        return withinCap(encoder_->size(), error);
    }

    bool finish(std::string& error) override {
        const std::vector<std::uint8_t> file = encoder_->finish(speed_.value_or(delay_));
        frames_ = encoder_->frameCount();
        bytes_ = file.size();
        // The finished file is measured as well, since the checks in add() saw only the encoder's
        // size so far; an oversized one never reaches the write.
        return withinCap(file.size(), error) && written(path_, file, error);
    }

  private:
    std::string path_;
    std::optional<cinaro::FlcPicture> picture_;
    std::optional<FlcEncoder> encoder_;
    std::uint32_t delay_ = 0;
    std::size_t maxBytes_;

    // flitool reads FLC files of at most `maxBytes_`; a larger one would be
    // written only to be refused by every command.
    bool withinCap(std::size_t bytes, std::string& error) const {
        if (bytes <= maxBytes_)
            return true;
        error = path_ + ": the FLC would be larger than " + std::to_string(maxBytes_) +
                " bytes, more than flitool reads back; nothing was written";
        return false;
    }
};

}  // namespace

std::unique_ptr<AnimationFileWriter> makeFliWriter(const std::string& path) {
    return std::make_unique<FliWriter>(path);
}

std::unique_ptr<AnimationFileWriter> makeFlcWriter(const std::string& path, std::size_t maxBytes) {
    return std::make_unique<FlcWriter>(path, maxBytes);
}

}  // namespace flitool
