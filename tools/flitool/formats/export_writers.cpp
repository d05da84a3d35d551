/*
 * Turns decoded frames into numbered PNG files, a GIF, a WebP or an APNG, with each picture
 * enlarged by a whole factor. A writer comes from one of the factory functions at the end; where
 * wantsFirstPass() is true the frames go through note() first, then begin(), add() for each frame
 * and finish() follow in that order. The GIF writer drives its own encoder, while WebP and APNG
 * share a template that enlarges the pixels and hands them to a container stream. Those three
 * write into an OutputFile that finish() commits, whereas the PNG writer completes a separate file
 * in each add().
 */
#include "tools/flitool/formats/export_writers.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tools/flitool/cli/command_line.h"
#include "tools/flitool/containers/apng_writer.h"
#include "tools/flitool/containers/gif/gif_file.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/containers/webp_writer.h"
#include "tools/flitool/files/output_file.h"
#include "tools/flitool/formats/export_formats.h"
#include "tools/flitool/formats/png_write.h"

namespace flitool {

namespace {

std::string cannotWrite(const std::string& path, const std::string& why) {
    return path + ": cannot be written: " + why;
}

// Nothing stays open between frames: begin() only stores the header, whose size, levels and aspect
// add() reads for each file.
class PngFramesWriter final : public AnimationWriter {
  public:
    PngFramesWriter(std::string dir, std::size_t first, int largest, int scale, const char* command)
        : dir_(std::move(dir)),
          number_(first),
          largest_(largest),
          scale_(scale),
          command_(command) {}

    bool begin(const model::Animation& header, std::string&) override {
        header_ = header;
        return true;
    }

    bool add(const model::Frame& frame, std::string& error) override {
        // The number moves on before the write is tried, so a failed frame still uses up its
        // number. With a first number of 5 the files are numbered 5, 6, 7 and so on.
        const std::string out = exportFrameName(dir_, static_cast<int>(number_++), largest_);
        // writeIndexedPng expands six-bit levels to eight, while writeIndexedPng8 stores the
        // palette bytes as they are, so the wrong choice would give wrong colours.
        const bool six = header_.levels == model::PaletteLevels::Dac6;
        std::string why;
        const bool written =
            six ? writeIndexedPng(out, frame.pixels, header_.width, header_.height, frame.palette,
                                  scale_, why, header_.aspect)
                : writeIndexedPng8(out, frame.pixels, header_.width, header_.height, frame.palette,
                                   scale_, why, header_.aspect);
        if (!written) {
            error = cannotWrite(out, why);
            return false;
        }
        printDetail(command_, "wrote " + out);
        return true;
    }

    // Each add() has already committed its own file, so nothing is left to do.
    bool finish(std::string&) override { return true; }

  private:
    std::string dir_;
    std::size_t number_;
    int largest_;
    int scale_;
    const char* command_;
    model::Animation header_;
};

// note() must see the same frames that add() gets later, because both the renumbering of the
// colour indexes and the list of delays are settled from that first pass.
class GifExportWriter final : public AnimationWriter {
  public:
    GifExportWriter(std::string path, int scale) : path_(std::move(path)), scale_(scale) {}

    bool wantsFirstPass() const override { return true; }
    // Each call overwrites the delay, so the last frame's delay stands for the whole file when
    // begin() works out the list.
    void note(const model::Frame& frame) override {
        numbering_.note(frame.pixels);
        ++noted_;
        delay_ = frame.delay;
    }

    bool begin(const model::Animation& header, std::string& error) override {
        header_ = header;
        // The source's delay unit picks the conversion, and add() then reads the resulting list by
        // position, one entry per frame.
        delays_ = header.delayUnit == model::DelayUnit::Ticks ? gifDelaysFor(noted_, delay_)
                                                              : gifDelaysForMs(noted_, delay_);
        // The GIF goes to its temporary file as it is made.
        if (!output_.open(path_, why_)) {
            error = cannotWrite(path_, why_);
            return false;
        }
        return true;
    }

    bool add(const model::Frame& frame, std::string& error) override {
        // The tables are built from, and compared by, the palette as displayed rather than the
        // levels as stored.
        const model::Palette shown = model::displayPalette(header_, frame);
        std::vector<std::uint8_t> shownTable(shown.begin(), shown.end());
        // The GIF writer is made here and not in begin() because its global table comes from the
        // first frame's palette. previousTable_ is still empty then, so table_ is filled for that
        // frame too.
        if (!writer_) {
            global_ = numbering_.table(shownTable);
            // The callback leaves its reason in why_, which add() and finish() report once
            // failed() is true. It captures this object's address, so the object must not move
            // while writer_ exists.
            writer_.emplace(
                static_cast<std::uint16_t>(header_.width * scale_),
                static_cast<std::uint16_t>(header_.height * scale_), global_, 0,
                [this](std::span<const std::uint8_t> bytes) { return output_.write(bytes, why_); });
        }
        // Most frames keep the palette of the frame before.
        if (shownTable != previousTable_)
            table_ = numbering_.table(shownTable);
        const GifFrame gifFrame{frame.pixels,           shownTable,    previousPixels_,
                                previousTable_,         header_.width, header_.height,
                                numbering_.newIndexOf()};
        // A frame gets a table of its own only when it differs from the global one. If the tables
        // run A, B, B, A, the second and third frames carry B and the fourth goes back to an empty
        // span.
        addExportFrame(*writer_, gifFrame, scale_,
                       table_ != global_ ? std::span<const std::uint8_t>(table_)
                                         : std::span<const std::uint8_t>(),
                       at_ < delays_.size() ? delays_[at_] : std::uint16_t{0});
        ++at_;
        // These may change only after addExportFrame has run, since gifFrame pairs this picture
        // with the one before it. At the first frame both are empty.
        previousPixels_ = frame.pixels;
        previousTable_ = std::move(shownTable);
        if (writer_->failed()) {
            error = cannotWrite(path_, why_);
            return false;
        }
        return true;
    }

    bool finish(std::string& error) override {
        if (writer_)
            writer_->finish();
        // A failed writer skips the commit, so a broken GIF is not put at the output path. writer_
        // is empty when no frame was added.
        if ((writer_ && writer_->failed()) || !output_.commit(why_)) {
            error = cannotWrite(path_, why_);
            return false;
        }
        return true;
    }

  private:
    std::string path_;
    int scale_;
    model::Animation header_;
    IndexRenumbering numbering_;
    std::size_t noted_ = 0;
    std::uint32_t delay_ = 0;
    std::vector<std::uint16_t> delays_;
    std::size_t at_ = 0;
    OutputFile output_;
    std::string why_;
    std::optional<GifWriter> writer_;
    std::vector<std::uint8_t> global_;
    std::vector<std::uint8_t> table_;
    std::vector<std::uint8_t> previousPixels_;
    std::vector<std::uint8_t> previousTable_;
};

// Lets a container stream write into an OutputFile. It holds only a reference, so the file must
// outlive it.
class OutputSink final : public containers::ByteSink {
  public:
    explicit OutputSink(OutputFile& output) : output_(output) {}
    bool write(std::span<const std::uint8_t> bytes, std::string& error) override {
        return output_.write(bytes, error);
    }

  private:
    OutputFile& output_;
};

// Each pixel repeated `scale` times across and down.
std::vector<std::uint8_t> enlarged(const std::vector<std::uint8_t>& pixels, int width, int scale) {
    if (scale == 1)
        return pixels;
    const auto w = static_cast<std::size_t>(width);
    const auto s = static_cast<std::size_t>(scale);
    // The height follows from the pixel count, so `width` must be above zero.
    const std::size_t height = pixels.size() / w;
    std::vector<std::uint8_t> out(pixels.size() * s * s);
    for (std::size_t y = 0; y < height; ++y) {
        // Start of the first of the `scale` output rows made from source row y. With width 2 and
        // scale 3 an output row has 6 bytes, so source row 1 starts at 1 * 3 * 2 * 3 = 18.
        std::uint8_t* row = out.data() + y * s * w * s;
        for (std::size_t x = 0; x < w; ++x)
            std::fill_n(row + x * s, s, pixels[y * w + x]);
        // The widened row is copied to the rows below it; in the same example the copies land 6
        // and 12 bytes further on.
        for (std::size_t k = 1; k < s; ++k)
            std::copy_n(row, w * s, row + k * w * s);
    }
    return out;
}

// A writer whose container stream takes each frame as it comes, enlarged
// on its way in, into the output file.
template <class Stream>
class StreamedExportWriter : public AnimationWriter {
  public:
    bool add(const model::Frame& frame, std::string& error) final {
        // At scale 1 the frame goes straight through without a copy. Otherwise width_ is needed to
        // find the rows, so begin() must have set it through open().
        if (scale_ == 1)
            return check(stream_.add(frame, why_), error);
        model::Frame scaled = frame;
        scaled.pixels = enlarged(frame.pixels, width_, scale_);
        return check(stream_.add(scaled, why_), error);
    }

    bool finish(std::string& error) final {
        // The commit is reached only if the stream finished, so an incomplete container never
        // replaces the output.
        return check(stream_.finish(why_) && output_.commit(why_), error);
    }

  protected:
    StreamedExportWriter(std::string path, int scale) : path_(std::move(path)), scale_(scale) {}

    // The header of the enlarged frames, once the file is open.
    bool open(const model::Animation& header, model::Animation& scaled, std::string& error) {
        width_ = header.width;
        scaled = header;
        scaled.width = header.width * scale_;
        scaled.height = header.height * scale_;
        return check(output_.open(path_, why_), error);
    }

    // `ok` is worked out before the call, so why_ already holds the reason when it is read here.
    bool check(bool ok, std::string& error) {
        if (!ok)
            error = cannotWrite(path_, why_);
        return ok;
    }

    std::string path_;
    int scale_;
    int width_ = 0;
    OutputFile output_;
    // Members are built in the order they are declared: sink_ refers to output_ and stream_ is
    // built on sink_, so these three must keep this order. They are destroyed in reverse, the file
    // last.
    OutputSink sink_{output_};
    Stream stream_{sink_};
    std::string why_;
};

// The WebP writer compresses each frame as it comes; the file is put
// together and written once the last is in.
class WebpExportWriter final : public StreamedExportWriter<containers::WebpStream> {
  public:
    WebpExportWriter(std::string path, int scale) : StreamedExportWriter(std::move(path), scale) {}

    bool begin(const model::Animation& header, std::string& error) override {
        model::Animation scaled;
        // The file opens first, so the stream has somewhere to write, and a failed opening leaves
        // the stream unstarted.
        return open(header, scaled, error) && check(stream_.begin(scaled, why_), error);
    }
};

// The APNG writer learns in its first pass how many frames come and whether
// they share their colours, then writes each as it comes.
class ApngExportWriter final : public StreamedExportWriter<containers::ApngStream> {
  public:
    ApngExportWriter(std::string path, int scale) : StreamedExportWriter(std::move(path), scale) {}

    bool wantsFirstPass() const override { return true; }
    void note(const model::Frame& frame) override {
        // Levels within range are shown in distinct colours, so frames
        // that store one palette are the frames shown in one; a level out
        // of range stops the writing in add().
        if (count_ == 0)
            first_ = frame.palette;
        else if (frame.palette != first_)
            shared_ = false;
        ++count_;
    }

    bool begin(const model::Animation& header, std::string& error) override {
        std::optional<model::Palette> colours;
        // One set of colours is passed on only when no noted palette differed from the first;
        // otherwise `colours` stays empty. The frame made here exists just to carry that palette
        // into displayPalette.
        if (shared_) {
            model::Frame shown;
            shown.palette = first_;
            colours = model::displayPalette(header, shown);
        }
        model::Animation scaled;
        return open(header, scaled, error) &&
               check(stream_.begin(scaled, count_, colours, why_), error);
    }

  private:
    std::size_t count_ = 0;
    bool shared_ = true;
    model::Palette first_{};
};

}  // namespace

// `first` only sets the number in the first file's name; no frame is skipped here.
std::unique_ptr<AnimationWriter> makePngFramesWriter(const std::string& dir, std::size_t first,
                                                     int largest, int scale, const char* command) {
    return std::make_unique<PngFramesWriter>(dir, first, largest, scale, command);
}

std::unique_ptr<AnimationWriter> makeGifWriter(const std::string& path, int scale) {
    return std::make_unique<GifExportWriter>(path, scale);
}

std::unique_ptr<AnimationWriter> makeWebpWriter(const std::string& path, int scale) {
    return std::make_unique<WebpExportWriter>(path, scale);
}

std::unique_ptr<AnimationWriter> makeApngWriter(const std::string& path, int scale) {
    return std::make_unique<ApngExportWriter>(path, scale);
}

}  // namespace flitool
