// The type-ahead buffer, the two keyboard reads and the command line.
#include "tavrin/services/state.h"

namespace tavrin {
namespace detail {
namespace {

bool take_key(TypeAhead& q, KeyText& key) {
    if (q.count == 0)
        return false;
    key = q.keys[q.first];
    // The ring wraps, so slot 63 is followed by slot 0, in step with take(), which appends at
    // first + count.
    q.first = (q.first + 1) % kTypeAheadCapacity;
    --q.count;
    return true;
}

}  // namespace

}  // namespace detail

KeyText read_key() {
    detail::Services& s = detail::services();
    detail::hand_down_picture();
    // Polls once even when keys are already buffered. If the answer asks for the program's end,
    // take() does not return unless the end sequence is already running.
    detail::take(detail::machine().poll());
    KeyText key;
    while (detail::take_key(s.type_ahead, key)) {
        if (!key.empty())
            return key;
    }
    return KeyText{};
}

KeyText wait_key() {
    detail::Services& s = detail::services();
    for (;;) {
        KeyText key;
        // Buffered keys are used up before blocking. Those whose length is not 1 are lost, not
        // kept for a later read_key().
        while (detail::take_key(s.type_ahead, key)) {
            if (key.length == 1)
                return key;
        }
        // Must precede the blocking wait, or the latest changes would stay unshown until a key
        // came.
        detail::hand_down_picture();
        detail::take(detail::machine().wait_for_key());
    }
}

// Arguments " ab" and "c" join to " ab c" and give "AB C"; no arguments give an empty string.
std::string command_line() {
    const auto& arguments = detail::machine().arguments();
    std::string tail;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i != 0)
            tail += ' ';
        tail += arguments[i];
    }
    std::size_t start = 0;
    while (start < tail.size() && tail[start] == ' ')
        ++start;
    std::string text;
    for (std::size_t i = start; i < tail.size(); ++i) {
        const char c = tail[i];
        if (c == '\r' || c == '\0')
            break;
        text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

}  // namespace tavrin
