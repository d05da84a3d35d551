/*
 * Turns pictures, read one at a time, into a FLI or FLC. PictureFeed decodes each input, fits it
 * to the frame, makes it opaque and hands it to a callback, which either studies its colours or
 * maps it to a palette and adds it to the MadeFile. One shared palette takes two or three
 * readings, so pictures are kept in memory while they fit, and standard input, which cannot be
 * read twice, goes to a temporary file as well. The frame size and the frames already named carry
 * over between readings; the frame count and the GIF delays start anew.
 */
#include "tools/flitool/commands/make_pictures.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>

#include "cinaro/fli/flc.h"
#include "tools/flitool/commands/made_file.h"
#include "tools/flitool/containers/gif/flc_gif_input.h"
#include "tools/flitool/containers/gif/gif_composer.h"
#include "tools/flitool/containers/gif/gif_timing.h"
#include "tools/flitool/files/input_file.h"
#include "tools/flitool/pictures/fit.h"
#include "tools/flitool/pictures/jpeg_reader.h"
#include "tools/flitool/pictures/png_reader.h"
#include "tools/flitool/pictures/png_stream.h"
#include "tools/flitool/pictures/quantize.h"

namespace flitool {

namespace {

constexpr const char* kCommand = "flitool make";
// A picture file or one PNG of a stream: room for a truecolour picture of
// FLC's largest size.
constexpr std::size_t kMaxPictureBytes = std::size_t{256} << 20;

// The first bytes of a file, enough for a PNG's header.
std::vector<std::uint8_t> headOf(const std::string& path) {
    // A file that cannot be opened yields no bytes and its message is dropped: this is only a peek
    // to choose how to make the film, not the reading proper.
    InputFile in;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (in.open(path, error))
        in.readMore(bytes, 32, error);
    return bytes;
}

// Offset 25 is 8 bytes of signature, 8 of chunk length and type, 4 of width, 4 of height and 1 of
// bit depth. A shorter head counts as having no alpha. Transparency given in a later chunk, as a
// palette's is, does not show here.
bool pngHasAlpha(std::span<const std::uint8_t> bytes) {
    // IHDR's colour type, at offset 25: grey with alpha (4) or RGBA (6).
    return bytes.size() > 25 && (bytes[25] == 4 || bytes[25] == 6);
}

// Fills both forms a Picture can hold: RGBA looked up through the palette, and the indices with
// the palette widened from 3 to 4 bytes an entry. A pixel of index 5 takes its colour from palette
// bytes 15 to 17. Every alpha is set to 255.
pictures::Picture fromFlcPicture(const cinaro::FlcPicture& frame) {
    pictures::Picture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.rgba.resize(frame.pixels.size() * 4);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::uint8_t* entry = frame.palette.data() + 3 * frame.pixels[i];
        std::memcpy(picture.rgba.data() + 4 * i, entry, 3);
        picture.rgba[4 * i + 3] = 255;
    }
    pictures::IndexedPixels indexed;
    indexed.indices = frame.pixels;
    indexed.paletteRgba.resize(4 * 256);
    for (std::size_t e = 0; e < 256; ++e) {
        std::memcpy(indexed.paletteRgba.data() + 4 * e, frame.palette.data() + 3 * e, 3);
        indexed.paletteRgba[4 * e + 3] = 255;
    }
    picture.indexed = std::move(indexed);
    return picture;
}

// The pictures of standard input kept as they came, compressed, in an
// unnamed temporary file, so that they can be read again.
class Spool {
  public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool() {
        // The file has no name left, so closing the descriptor also gives back its disk space.
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Appends one picture after the last whole one. The piece is recorded and end_ moved only once
    // every byte is written, so a failed add leaves the earlier pieces as they were. Pictures of
    // 100 and 50 bytes become the pieces {0, 100} and {100, 50}, with end_ at 150.
    bool add(std::span<const std::uint8_t> png, std::string& error) {
        if (fd_ < 0 && !open(error))
            return false;
        // pwrite may take fewer bytes than it was offered, so the loop goes on from what is done
        // and repeats an interrupted call.
        for (std::size_t done = 0; done < png.size();) {
            const ssize_t wrote = ::pwrite(fd_, png.data() + done, png.size() - done,
                                           static_cast<off_t>(end_ + done));
            if (wrote < 0 && errno == EINTR)
                continue;
            // Zero bytes written counts as a failure too, since trying again might never get
            // further.
            if (wrote <= 0) {
                error = "cannot be kept in " + folder_ + ": " + std::strerror(errno);
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        pieces_.push_back({end_, png.size()});
        end_ += png.size();
        return true;
    }

    std::size_t count() const { return pieces_.size(); }

    // The index must be below count(); it is not checked here. Reads and writes name their own
    // offsets, so reading back does not disturb where the next add writes.
    bool read(std::size_t index, std::vector<std::uint8_t>& png, std::string& error) const {
        const Piece piece = pieces_[index];
        png.resize(piece.size);
        for (std::size_t done = 0; done < piece.size;) {
            const ssize_t got = ::pread(fd_, png.data() + done, piece.size - done,
                                        static_cast<off_t>(piece.offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means that the file ends before the piece does. errno says nothing then, so
            // that case has words of its own.
            if (got <= 0) {
                error = "cannot be read back from " + folder_ + ": " +
                        (got == 0 ? std::string("the file is cut short") : std::strerror(errno));
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    struct Piece {
        std::size_t offset;
        std::size_t size;
    };

    // Called by the first add, so a run that keeps nothing creates no file. folder_ is set here
    // and serves the messages of add and read too.
    bool open(std::string& error) {
        const char* tmpdir = std::getenv("TMPDIR");
        // An empty TMPDIR counts as an unset one.
        folder_ = tmpdir && *tmpdir ? tmpdir : "/tmp";
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            // File systems without unnamed files: a named one, gone at once.
            std::string name = folder_ + "/flitool-make-XXXXXX";
            // mkostemp writes the name it chose over the X's in place, so unlink gets the real
            // name. The open descriptor keeps the file usable after its name is gone.
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0)
                ::unlink(name.c_str());
        }
        if (fd_ < 0) {
            error = "cannot be kept in " + folder_ + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    int fd_ = -1;
    std::string folder_;
    std::size_t end_ = 0;
    std::vector<Piece> pieces_;
};

// Returned by a taker to end a reading early, without a message.
constexpr int kEnough = -1;

// The pictures of the inputs, read one at a time, each fitted to the frame
// and opaque, as often as asked: files are read again, standard input is
// kept in a Spool when `again` says it will be.
class PictureFeed {
  public:
    using Taker = std::function<int(const pictures::Picture&, const std::string&)>;

    // The inputs, options and MadeFile are held by reference and must outlive the feed. A FLI is
    // 320x200 whatever the options say; a FLC without a size to fit leaves the width at 0, and
    // give() then takes the size of the first picture.
    PictureFeed(const std::vector<std::string>& inputs, const PictureMakeOptions& options,
                const MadeFile& made, bool again)
        : inputs_(inputs), options_(options), made_(made), again_(again) {
        if (!options.flc) {
            width_ = cinaro::kScreenWidth;
            height_ = cinaro::kScreenHeight;
        } else if (options.fit) {
            width_ = options.fit->first;
            height_ = options.fit->second;
        }
    }

    // Gives every picture to `take` in order; stops at the first status
    // other than kExitOk, its own or the taker's, and returns it (kEnough
    // as kExitOk). The frames given, and the GIFs' delays, are counted anew.
    int each(const Taker& take) {
        frames_ = 0;
        delaysCs_.clear();
        if (replay_)
            return replay(take);
        // Points to the caller's function for the length of this call only; give() calls through
        // it.
        take_ = &take;
        // A reading that ended early may have left some pictures here, so keeping starts again
        // from nothing.
        kept_.clear();
        keptBytes_ = 0;
        keeping_ = again_;
        for (const std::string& path : inputs_) {
            const int status = path == "-" ? readStandardInput() : readFile(path);
            // This returns before replay_ is set: the pictures kept so far are only the first few
            // and must not stand for the whole reading.
            if (status == kEnough)
                return kExitOk;
            if (status != kExitOk)
                return status;
        }
        // A whole reading that fitted in memory serves the next ones.
        replay_ = keeping_;
        // replay() composes no GIF, so the delays found by this reading are kept beside its
        // pictures.
        if (replay_)
            keptDelaysCs_ = delaysCs_;
        return kExitOk;
    }

    std::size_t frames() const { return frames_; }
    const std::vector<std::uint16_t>& delaysCs() const { return delaysCs_; }

  private:
    // Every freshly read picture passes through here on its way to the taker. It has to be fitted
    // and made opaque before keep() sees it, because replay() hands kept pictures on untouched.
    int give(pictures::Picture picture, const std::string& path) {
        // Tested before the picture is counted: with a limit of 3, the fourth picture is refused.
        if (frames_ >= made_.maxFrames())
            return made_.tooManyFrames(path);
        // The first path and the frame size are set once and not cleared by each(), so later
        // readings hold the pictures to the same size.
        if (firstPath_.empty()) {
            firstPath_ = path;
            if (width_ == 0) {
                width_ = picture.width;
                height_ = picture.height;
            }
        }
        if (picture.width != width_ || picture.height != height_) {
            // A FLC keeps the pictures' own size unless told to fit them.
            if (options_.flc && !options_.fit)
                return sizeDiffers(path, static_cast<unsigned long>(picture.width),
                                   static_cast<unsigned long>(picture.height), firstPath_,
                                   static_cast<unsigned long>(width_),
                                   static_cast<unsigned long>(height_));
            // A FLI comes here whenever a picture is not 320x200, a FLC only when it was given a
            // size to fit. The shape of the frame's pixels goes along because a FLI has a pixel
            // aspect of its own.
            pictures::FitTarget target;
            target.width = width_;
            target.height = height_;
            target.frameAspect = options_.flc ? model::PixelAspect{} : model::kFliPixelAspect;
            target.background = options_.background;
            picture = pictures::fitPicture(picture, target);
        }
        pictures::makeOpaque(picture, options_.background);
        keep(picture, path);
        ++frames_;
        // Each frame is named once, by the first reading that gets to it.
        if (frames_ > named_) {
            // named_ outlives a reading while frames_ starts again at 0. If the first reading
            // stops at frame 3, the second prints nothing until frame 4.
            named_ = frames_;
            printDetail(kCommand, path + ": frame " + std::to_string(frames_));
        }
        return (*take_)(picture, path);
    }

    // Keeps the picture as given while all the pictures kept stay within the
    // options' keptBytes (a clip of a thousand 320x200 frames does); past it
    // none are kept and every reading reads again.
    void keep(const pictures::Picture& picture, const std::string& path) {
        if (!keeping_)
            return;
        // A 320x200 picture counts 256000 bytes of RGBA and, if it has indices, 64000 more and the
        // bytes of its palette.
        const std::size_t bytes =
            picture.rgba.size() +
            (picture.indexed ? picture.indexed->indices.size() + picture.indexed->paletteRgba.size()
                             : 0);
        if (keptBytes_ + bytes > options_.keptBytes) {
            // One picture too many drops them all, as a list with gaps could not replace a
            // reading. keeping_ stays false until the next each(), so smaller pictures that follow
            // are not kept either. The swap gives back the vector's own storage, which clear()
            // would hold on to.
            keeping_ = false;
            std::vector<std::pair<pictures::Picture, std::string>>().swap(kept_);
            return;
        }
        keptBytes_ += bytes;
        kept_.emplace_back(picture, path);
    }

    // Hands on the kept pictures without reading, fitting or naming them again. The delays are
    // filled in after the last picture, so a replay that ends early leaves them empty.
    int replay(const Taker& take) {
        for (const auto& [picture, path] : kept_) {
            ++frames_;
            const int status = take(picture, path);
            if (status == kEnough)
                return kExitOk;
            if (status != kExitOk)
                return status;
        }
        delaysCs_ = keptDelaysCs_;
        return kExitOk;
    }

    int givePng(std::span<const std::uint8_t> png, const std::string& name) {
        std::string error;
        auto picture = pictures::decodePng(png, error);
        if (!picture)
            return inputFailed(name, error);
        return give(std::move(*picture), name);
    }

    // Goes on where the last reading left the stream. If the first reading ended at picture 2,
    // both pictures are in the spool: the next one gives 1 and 2 from there and takes picture 3
    // from the stream. Without again_ nothing is spooled, and standard input serves one reading
    // only.
    int readStandardInput() {
        std::vector<std::uint8_t> png;
        std::string error;
        std::size_t index = 0;
        // Pictures kept by an earlier reading first, then the stream on.
        for (; index < spool_.count(); ++index) {
            const std::string name = "standard input, picture " + std::to_string(index + 1);
            if (!spool_.read(index, png, error))
                return inputFailed(name, error);
            // Any status but 0 ends the reading, kEnough included, which each() turns into
            // success.
            if (const int status = givePng(png, name))
                return status;
        }
        // Once the end has been seen the stream is not asked again, and later readings come wholly
        // from the spool.
        while (!stdinEnded_) {
            const auto next = stream_.next(png, error);
            if (next == pictures::PngStream::Next::End) {
                stdinEnded_ = true;
                break;
            }
            const std::string name = "standard input, picture " + std::to_string(++index);
            if (next == pictures::PngStream::Next::Failed)
                return inputFailed(name, error);
            // Spooled before it is given: the taker may end the reading on this very picture, and
            // the next reading needs it.
            if (again_ && !spool_.add(png, error))
                return inputFailed(name, error);
            if (const int status = givePng(png, name))
                return status;
        }
        if (stream_.count() == 0)
            return inputFailed("standard input", "holds no PNG picture");
        return kExitOk;
    }

    // The decoder is chosen by the file's first bytes, not by its name. A PNG or JPEG gives one
    // picture, a GIF one for each composed frame.
    int readFile(const std::string& path) {
        std::string error;
        const auto bytes = readInputFile(path, kMaxPictureBytes,
                                         std::to_string(kMaxPictureBytes) + " bytes", error);
        if (!bytes)
            return inputFailed(path, "cannot be read: " + error);
        switch (sniffImageFormat(*bytes)) {
            case ImageFormat::Png: {
                auto picture = pictures::decodePng(*bytes, error);
                if (!picture)
                    return inputFailed(path, "is not a readable PNG (" + error + ")");
                return give(std::move(*picture), path);
            }
            case ImageFormat::Gif: {
                int status = kExitOk;
                const bool composed = composeGifAnySize(
                    *bytes,
                    [&](const cinaro::FlcPicture& frame, std::uint16_t delayCs) {
                        // The callback returns nothing, so it cannot stop the composer. After a
                        // give() that failed or had enough, further frames are passed over; their
                        // delays are still noted, but the next each() clears them.
                        delaysCs_.push_back(delayCs);
                        if (status == kExitOk)
                            status = give(fromFlcPicture(frame), path);
                    },
                    error, made_.maxFrames());
                // Tested before `composed`, so a reading ended on purpose succeeds even if the
                // composer failed on a later frame. That is left for the next reading to report.
                if (status == kEnough)
                    return status;
                if (!composed)
                    return inputFailed(path, error);
                return status;
            }
            case ImageFormat::Unknown:
                break;
        }
        if (!pictures::looksLikeJpeg(*bytes))
            return inputFailed(path, "is not a PNG, GIF or JPEG picture");
        auto picture = pictures::readJpeg(*bytes, error);
        if (!picture)
            return inputFailed(path, error);
        return give(std::move(*picture), path);
    }

    const std::vector<std::string>& inputs_;
    const PictureMakeOptions& options_;
    const MadeFile& made_;
    const bool again_;
    const Taker* take_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    std::string firstPath_;
    std::size_t frames_ = 0;
    std::size_t named_ = 0;
    std::vector<std::uint16_t> delaysCs_;
    pictures::PngStream stream_{STDIN_FILENO, kMaxPictureBytes};
    bool stdinEnded_ = false;
    Spool spool_;
    // The pictures of the last whole reading, while they fit.
    std::vector<std::pair<pictures::Picture, std::string>> kept_;
    std::size_t keptBytes_ = 0;
    bool keeping_ = false;
    bool replay_ = false;
    std::vector<std::uint16_t> keptDelaysCs_;
};

}  // namespace

bool picturesNeeded(const std::vector<std::string>& inputs, bool flc) {
    const bool several = inputs.size() > 1;
    for (const std::string& path : inputs) {
        if (path == "-")
            return true;
        // Only the head of each file is looked at, and the first input that needs pictures settles
        // the answer.
        const std::vector<std::uint8_t> head = headOf(path);
        switch (sniffImageFormat(head)) {
            case ImageFormat::Gif:
                if (several)
                    return true;
                break;
            case ImageFormat::Png: {
                if (pngHasAlpha(head))
                    return true;
                // A PNG whose size cannot be told from its head is no reason by itself: `size` is
                // empty and the loop goes on to the next input.
                const auto size = pngDeclaredSize(head);
                if (!flc && size &&
                    (size->width != static_cast<unsigned long>(cinaro::kScreenWidth) ||
                     size->height != static_cast<unsigned long>(cinaro::kScreenHeight)))
                    return true;
                break;
            }
            case ImageFormat::Unknown:
                if (pictures::looksLikeJpeg(head))
                    return true;
                break;
        }
    }
    return false;
}

bool picturesAsked(const CommandLine& line) {
    return line.has("--fit") || line.has("--background");
}

bool pictureOptions(const CommandLine& line, bool flc, PictureMakeOptions& options,
                    const char* command) {
    // Options are stored as they are read, so after a false return some may already hold new
    // values.
    options.flc = flc;
    if (line.has("--background")) {
        const auto colour = pictures::parseColour(line.value("--background"));
        if (!colour) {
            badArguments(command, "--background takes a colour as #rrggbb, not '" +
                                      line.value("--background") + "'");
            return false;
        }
        options.background = *colour;
    }
    if (line.has("--palette")) {
        const std::string& palette = line.value("--palette");
        if (palette != "one" && palette != "per-frame") {
            badArguments(command, "--palette takes one or per-frame, not '" + palette + "'");
            return false;
        }
        // "one" is the default, but giving it still sets the flag, so it also undoes a true left
        // in `options`.
        options.perFramePalette = palette == "per-frame";
    }
    if (line.has("--dither") && line.has("--no-dither")) {
        badArguments(command, "--dither and --no-dither cannot both be given");
        return false;
    }
    // --no-dither gives the same result as giving neither; its only other effect is the clash with
    // --dither above.
    options.dither = line.has("--dither");
    if (line.has("--fit")) {
        const std::string& text = line.value("--fit");
        // Split at the first x: 640x480 gives 640 and 480, each of which must lie between 1 and
        // kFlcMaxSide. Without an x both stay empty, and the one test below refuses the text.
        const auto x = text.find('x');
        const auto width = x == std::string::npos
                               ? std::nullopt
                               : parseCount(text.substr(0, x), 1, cinaro::kFlcMaxSide);
        const auto height = x == std::string::npos
                                ? std::nullopt
                                : parseCount(text.substr(x + 1), 1, cinaro::kFlcMaxSide);
        if (!width || !height) {
            badArguments(command, "--fit takes WIDTHxHEIGHT, each 1 to " +
                                      std::to_string(cinaro::kFlcMaxSide) + ", not '" + text + "'");
            return false;
        }
        // A FLI may be given its own size, 320x200, which changes nothing: PictureFeed uses that
        // size without looking at `fit`.
        if (!flc && (*width != cinaro::kScreenWidth || *height != cinaro::kScreenHeight)) {
            badArguments(command, "a FLI's frames are 320x200; --fit " + text + " needs a FLC");
            return false;
        }
        options.fit = std::pair<int, int>(static_cast<int>(*width), static_cast<int>(*height));
    }
    return true;
}

// There must be at least one input, as inputs.front() is named in messages and passed along with
// each frame.
int makeFromPictures(const std::string& outPath, const std::vector<std::string>& inputs,
                     const PictureMakeOptions& options) {
    if (std::count(inputs.begin(), inputs.end(), "-") > 1)
        return badArguments(kCommand, "standard input can be read only once");
    MadeFile made(outPath, options.flc, options.maxBytes);
    // One palette for all frames needs all their colours before the first
    // is mapped: the pictures are read twice (or three times when the
    // first reading ends early), never all held at once.
    PictureFeed feed(inputs, options, made, !options.perFramePalette);

    pictures::QuantizeOptions quantize;
    quantize.levels = options.flc ? model::PaletteLevels::Full8 : model::PaletteLevels::Dac6;
    quantize.perFramePalette = options.perFramePalette;
    quantize.dither = options.dither;
    quantize.background = options.background;
    std::string error;
    bool quantized = false;
    // The size comes from the picture the frame was made of, which the feed has already fitted.
    const auto write = [&](const pictures::IndexedFrame& frame, const pictures::Picture& picture) {
        return made.add(frame.pixels, frame.palette, picture.width, picture.height, inputs.front());
    };

    int status = kExitOk;
    if (options.perFramePalette) {
        // Each picture is quantized as a list of one, so no colours are needed from the others and
        // a single reading will do. `quantized` stays true once one frame has set it.
        status = feed.each([&](const pictures::Picture& picture, const std::string&) {
            pictures::QuantizeResult result;
            if (!pictures::quantizePictures(std::span(&picture, 1), quantize, result, error))
                return inputFailed(inputs.front(), error);
            quantized = quantized || result.quantized;
            return write(result.frames.front(), picture);
        });
        if (status != kExitOk)
            return status;
        // A reading can end well without having given a picture. That is refused here rather than
        // finished as a film with no frames.
        if (feed.frames() == 0)
            return inputFailed(inputs.front(), "holds no frame");
    } else {
        pictures::SharedPalette shared(quantize);
        // This reading ends at the picture that makes a histogram necessary. The histogram then
        // needs a reading from the first picture on, so that those already looked at are counted
        // too, and a third reading maps them. If no histogram is needed, the second reading maps.
        status = feed.each([&](const pictures::Picture& picture, const std::string&) {
            shared.look(picture);
            return shared.needsHistogram() ? kEnough : kExitOk;
        });
        if (status != kExitOk)
            return status;
        if (feed.frames() == 0)
            return inputFailed(inputs.front(), "holds no frame");
        if (shared.needsHistogram())
            status = feed.each([&](const pictures::Picture& picture, const std::string&) {
                return shared.addToHistogram(picture, error) ? kExitOk
                                                             : inputFailed(inputs.front(), error);
            });
        if (status != kExitOk)
            return status;
        // The palette is settled between the last picture studied and the first one mapped, as all
        // frames share it.
        if (!shared.settle(error))
            return inputFailed(inputs.front(), error);
        quantized = shared.quantized();
        pictures::IndexedFrame frame;
        status = feed.each([&](const pictures::Picture& picture, const std::string& path) {
            if (!shared.map(picture, frame, error))
                return inputFailed(path, error);
            return write(frame, picture);
        });
        if (status != kExitOk)
            return status;
    }

    // delayMs counts for a FLC only and ticks for a FLI only; the other is ignored. The GIF delays
    // are those of the last reading, which went through to the end, so they cover every frame
    // written.
    long delay = made.defaultDelay();
    if (options.flc && options.delayMs)
        delay = *options.delayMs;
    else if (!options.flc && options.ticks)
        delay = *options.ticks;
    else if (!feed.delaysCs().empty())
        delay = options.flc ? gifDelayMs(feed.delaysCs()) : gifDelayTicks(feed.delaysCs());
    return made.finish(delay, quantized);
}

}  // namespace flitool
