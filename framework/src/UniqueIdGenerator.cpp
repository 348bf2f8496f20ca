/*
 * Hands out ids from min_ to max_ in turn and then wraps, with all state guarded by one mutex.
 */
#include "zd/UniqueIdGenerator.h"

namespace zd {

std::uint32_t UniqueIdGenerator::createUniqueId() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With min 1 and max 3, the calls return 1, 2 and 3, and the third call resets next_, so the
    // sequence repeats as 1, 2, 3.
    if (next_ >= max_) {
        next_ = min_;
        return max_;
    }
    return next_++;
}

void UniqueIdGenerator::setMinValue(std::uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    min_ = value;
    // Restarts the sequence at the new minimum.
    next_ = value;
}

void UniqueIdGenerator::setMaxValue(std::uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // next_ is left unchanged; if it is already at or above the new maximum, the next call returns
    // the maximum and wraps.
    max_ = value;
}

std::uint32_t UniqueIdGenerator::getMinValue() {
    std::lock_guard<std::mutex> lock(mutex_);
    return min_;
}

std::uint32_t UniqueIdGenerator::getMaxValue() {
    std::lock_guard<std::mutex> lock(mutex_);
    return max_;
}

}  // namespace zd
