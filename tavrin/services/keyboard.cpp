// The type-ahead buffer, the two keyboard reads and the command line.
#include "tavrin/services/state.h"

namespace tavrin {
namespace detail {
namespace {

bool take_key(TypeAhead& q, KeyText& key) {
    if (q.count == 0)
        return false;
    key = q.keys[q.first];
    q.first = (q.first + 1) % kTypeAheadCapacity;
    --q.count;
    return true;
}

}  // namespace

void deliver_key(KeyText key) {
    TypeAhead& q = services().type_ahead;
    // A full buffer drops the new key, as the keyboard's own buffer does.
    if (q.count == kTypeAheadCapacity)
        return;
    q.keys[(q.first + q.count) % kTypeAheadCapacity] = key;
    ++q.count;
}

void drop_typed_keys() {
    services().type_ahead = TypeAhead{};
}

}  // namespace detail

KeyText read_key() {
    detail::Services& s = detail::services();
    detail::act_on(detail::machine().poll());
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
        while (detail::take_key(s.type_ahead, key)) {
            if (key.length == 1)
                return key;
        }
        detail::act_on(detail::machine().wait_for_key());
    }
}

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
