/*
 * Keeps keystrokes in a ring: push writes count_ places after first_, take reads at first_, and a
 * stop request overrides take and escapePending until clear.
 */
#include "cinaro/pc/machine.h"

namespace cinaro {

void KeyQueue::push(std::uint16_t word) {
    if (count_ < kLength) {
        words_[(first_ + count_) % kLength] = word;
        ++count_;
    }
}

void KeyQueue::clear() {
    first_ = 0;
    count_ = 0;
    stopRequested_ = false;
}

std::uint16_t KeyQueue::take() {
    // Checked before the queue, so Esc comes back even from an empty queue and no word is removed.
    if (stopRequested_) {
        return kKeyEsc;
    }
    if (count_ == 0) {
        return 0;
    }
    std::uint16_t word = words_[first_];
    first_ = (first_ + 1) % kLength;
    --count_;
    return word;
}

bool KeyQueue::escapePending() const {
    if (stopRequested_) {
        return true;
    }
    for (std::size_t i = 0; i < count_; ++i) {
        if (words_[(first_ + i) % kLength] == kKeyEsc) {
            return true;
        }
    }
    return false;
}

}  // namespace cinaro
