#pragma once
// Building blocks of the service-client bases: the last accepted list of a
// received field, the store of a sent field, and the per-method status table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "zd/ServiceStatusTypes.h"

namespace hora {
namespace client {

/// True when `a` and `b` hold the same records the same number of times, in
/// any order. Records only need operator==; the lists are short.
template <typename T>
bool isPermutation(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    std::vector<bool> used(b.size(), false);
    for (const T& record : a) {
        bool found = false;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (!used[i] && b[i] == record) {
                used[i] = true;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

/// The last list accepted for one received field, its change test and its
/// callback. Whoever receives data gets a copy of its own.
///
/// Threading: every operation from any thread. Updates are serialised and
/// each calls the callback before the next update begins, but the lock of
/// the stored list is not held meanwhile: a callback that waits for another
/// thread never holds up `get`, `reset` or a registration there (the core's
/// time-zone callback waits for the core's lock while the core thread may
/// reinitialize this client). The callback must not update this field.
template <typename T>
class ReceivedField {
public:
    using List = std::vector<T>;
    using Callback = std::function<void(std::shared_ptr<List>)>;

    /// A copy of the accepted list; an empty pointer when nothing was accepted.
    std::shared_ptr<List> get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_ ? std::make_shared<List>(*data_) : nullptr;
    }

    /// True when nothing is stored or `received` is not a permutation of the stored list.
    bool isChanged(const List& received) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return isChangedLocked(received);
    }

    /// Stores a changed list and hands a copy to the callback; false (and
    /// nothing called) when unchanged. When the callback throws, the list is
    /// not kept as accepted, so that the same list counts as a change when it
    /// comes again; the exception reaches the caller.
    bool update(const List& received) {
        std::lock_guard<std::mutex> delivery(deliveryMutex_);
        std::shared_ptr<List> previous;
        std::shared_ptr<List> copy;
        Callback callback;
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!isChangedLocked(received)) return false;
            previous = data_ ? std::make_shared<List>() : nullptr;
            if (!data_) data_ = std::make_shared<List>();
            if (previous) previous->swap(*data_);
            data_->assign(received.begin(), received.end());
            generation = ++generation_;
            callback = callback_;
            if (callback) copy = std::make_shared<List>(*data_);
        }
        if (!callback) return true;
        try {
            callback(std::move(copy));
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (generation == generation_) {  // not reset or replaced meanwhile
                if (previous) {
                    data_->swap(*previous);
                } else {
                    data_.reset();
                }
                ++generation_;
            }
            throw;
        }
        return true;
    }

    /// Replaces the callback; with `callNow` and a callback, calls it at once
    /// (without the lock) with the current copy, which may be empty.
    void registerCallback(Callback callback, bool callNow) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            callback_ = callback;
        }
        if (callNow && callback) callback(get());
    }

    void clearCallback() {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = nullptr;
    }

    /// Forgets the accepted list; the callback stays.
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        data_.reset();
        ++generation_;
    }

private:
    bool isChangedLocked(const List& received) const { return !data_ || !isPermutation(received, *data_); }

    std::mutex deliveryMutex_;   // one update (and its callback) at a time
    mutable std::mutex mutex_;   // the stored list, the callback and the generation
    std::shared_ptr<List> data_;
    Callback callback_;
    std::uint64_t generation_ = 0;
};

/// The store of a field the core writes. No operation of the system fills
/// it; `reset` empties it and `get` hands out a copy.
template <typename T>
class SentField {
public:
    using List = std::vector<T>;

    std::shared_ptr<List> get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_ ? std::make_shared<List>(*data_) : nullptr;
    }

    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        data_.reset();
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<List> data_;
};

/// Error and plausibility status per method index. Each change decides under
/// one lock whether an event is due; the caller raises it afterwards.
///
/// Threading: any thread.
template <std::size_t N>
class MethodStatusTable {
public:
    using Error = zd::ServiceErrorStatus;
    using Implausible = zd::ServiceImplausibleStatus;

    MethodStatusTable() { fill(Error::INITIAL_NO_INFORMATION, Implausible::INITIAL_NO_INFORMATION); }

    /// Every ERROR is reported; other states once per change.
    bool changeError(std::size_t index, Error status) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status == error_[index] && status != Error::ERROR) return false;
        error_[index] = status;
        return true;
    }

    /// Reported once per change; a repeated ERROR only with `force`.
    bool changeErrorOncePerChange(std::size_t index, Error status, bool force) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status == error_[index] && !(force && status == Error::ERROR)) return false;
        error_[index] = status;
        return true;
    }

    /// Reported once per change; a repeated IMPLAUSIBLE only with `force`.
    bool changeImplausible(std::size_t index, Implausible status, bool force) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status == implausible_[index] && !(force && status == Implausible::IMPLAUSIBLE)) return false;
        implausible_[index] = status;
        return true;
    }

    /// Everything back to NO_INFORMATION, without events.
    void reset() { fill(Error::NO_INFORMATION, Implausible::NO_INFORMATION); }

    Error error(std::size_t index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_[index];
    }
    Implausible implausible(std::size_t index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return implausible_[index];
    }

private:
    void fill(Error error, Implausible implausible) {
        std::lock_guard<std::mutex> lock(mutex_);
        error_.fill(error);
        implausible_.fill(implausible);
    }

    mutable std::mutex mutex_;
    std::array<Implausible, N> implausible_{};
    std::array<Error, N> error_{};
};

}  // namespace client
}  // namespace hora
