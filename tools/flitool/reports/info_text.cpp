/*
 * Builds the wording that the reports share, appended to the caller's string or returned as a new
 * one. The same findings give both the labelled lines and the closing verdict, but the verdict
 * looks only at how many problems and warnings there are, so notes are printed without changing
 * it.
 */
#include "tools/flitool/reports/info_text.h"

namespace flitool::info {

const char* checkMark(bool reached, bool ok) {
    // The three marks are all four characters wide, so what follows them lines up.
    return !reached ? "--  " : ok ? "ok  " : "FAIL";
}

void appendChunkList(std::span<const cinaro::ChunkInfo> chunks,
                     std::string (*typeName)(std::uint16_t), std::string& out) {
    // Only the first chunk gets the colon; an empty list appends nothing.
    const char* sep = ": ";
    for (const cinaro::ChunkInfo& c : chunks) {
        out += sep + typeName(c.type) + " " + std::to_string(c.size);
        sep = ", ";
    }
}

void appendFindings(const Findings& findings, std::string& out) {
    for (const std::string& n : findings.notes)
        out += "note: " + n + "\n";
    for (const std::string& w : findings.warnings)
        out += "warning: " + w + "\n";
    for (const std::string& p : findings.problems)
        out += "problem: " + p + "\n";
}

std::string problemCount(std::size_t problems) {
    return std::to_string(problems) + (problems == 1 ? " problem" : " problems");
}

std::string verdict(const Findings& findings) {
    std::string text =
        findings.problems.empty() ? "well formed" : problemCount(findings.problems.size());
    if (!findings.warnings.empty())
        text += ", " + std::to_string(findings.warnings.size()) +
                (findings.warnings.size() == 1 ? " warning" : " warnings");
    return text;
}

std::string unreadTailNote(std::size_t bytes) {
    return std::to_string(bytes) + " bytes after the last frame are never read";
}

}  // namespace flitool::info
