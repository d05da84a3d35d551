// printf-style text for the inspectors' messages, as long as it needs to be.
#pragma once

#include <cstdio>
#include <string>

namespace cinaro {

template <typename... T>
std::string format(const char* fmt, T... values) {
    const int n = std::snprintf(nullptr, 0, fmt, values...);
    if (n <= 0)
        return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, fmt, values...);
    return text;
}

}  // namespace cinaro
