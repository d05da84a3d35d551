// The formats flitool export writes, chosen by the output's extension or
// --format, and the animated ones written from the frame source.
#pragma once

#include <optional>
#include <string>

namespace flitool {

enum class ExportFormat { Png, Gif, Webp, Apng };

// "png", "gif", "webp", "apng".
std::optional<ExportFormat> exportFormatNamed(const std::string& name);
// The format a name's extension stands for, in any case: .png, .gif,
// .webp, .apng. Nothing for another extension or none.
std::optional<ExportFormat> exportFormatOfName(const std::string& path);
// The name's extension without its dot, lower case; empty when it has none.
std::string lowerExtension(const std::string& path);

// Writes frames 1 to N of FILE as a looping WebP or APNG at OUT, each
// picture enlarged `scale` times.
int exportAnimated(const std::string& path, const std::string& out, ExportFormat format, int scale);

}  // namespace flitool
