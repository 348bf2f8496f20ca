/*
 * Test hooks for persistency: one counter per operation (open, SetValue, SyncToStorage) holds a
 * budget of failures still to inject and a count of every check made. CheckInjectedFailure counts
 * the call first, then, while the budget is above zero, consumes one unit and throws. The FailNext
 * functions set a budget, Reset zeroes budgets and counts, and Calls reads the counts.
 * ScopedStorageDirectory points HORA_PERSISTENCY_DIR at a fresh temporary directory for its
 * lifetime, puts back the earlier value or absence afterwards, and resets all counters at both
 * ends.
 */
#include "ara/per/testing.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "per/fault_injection.h"

namespace ara {
namespace per {

namespace {
// pending is the number of failures still to throw; calls counts every check, failed or not. Being
// atomic, both can be checked from several threads without a lock.
struct Counter {
    std::atomic<unsigned> pending{0};
    std::atomic<unsigned> calls{0};
};
Counter opens;
Counter setValues;
Counter syncs;

// An operation value outside the three cases falls back to the sync counter.
Counter& counterOf(detail::Operation operation) {
    switch (operation) {
        case detail::Operation::kOpen: return opens;
        case detail::Operation::kSetValue: return setValues;
        case detail::Operation::kSync: return syncs;
    }
    return syncs;
}

// Name used in the thrown message, for example "injected SetValue failure".
const char* nameOf(detail::Operation operation) {
    switch (operation) {
        case detail::Operation::kOpen: return "open";
        case detail::Operation::kSetValue: return "SetValue";
        case detail::Operation::kSync: return "SyncToStorage";
    }
    return "";
}
}  // namespace

namespace detail {
// The compare-exchange loop lets two concurrent callers never take the same failure: with pending
// 1, only the caller whose exchange sees 1 throws, while the other's failed exchange reloads 0 and
// it returns normally.
void CheckInjectedFailure(Operation operation) {
    Counter& counter = counterOf(operation);
    counter.calls.fetch_add(1);
    unsigned pending = counter.pending.load();
    while (pending > 0) {
        if (counter.pending.compare_exchange_weak(pending, pending - 1)) {
            throw std::runtime_error(std::string("injected ") + nameOf(operation) + " failure");
        }
    }
}
}  // namespace detail

namespace testing {

// Assigning replaces any remaining budget instead of adding to it, and leaves call counts alone.
void FailNextOpens(unsigned count) { opens.pending = count; }
void FailNextSetValues(unsigned count) { setValues.pending = count; }
void FailNextSyncs(unsigned count) { syncs.pending = count; }

void Reset() {
    for (Counter* c : {&opens, &setValues, &syncs}) {
        c->pending = 0;
        c->calls = 0;
    }
}

CallCounts Calls() { return CallCounts{opens.calls.load(), setValues.calls.load(), syncs.calls.load()}; }

// mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is passed
// and then kept as the path.
ScopedStorageDirectory::ScopedStorageDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hora-per-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary storage directory");
    }
    path_ = pattern;
    // Whether the variable existed is kept apart from its value, so the destructor can choose
    // between restoring it and unsetting it.
    if (const char* previous = getenv("HORA_PERSISTENCY_DIR")) {
        previous_ = previous;
        hadPrevious_ = true;
    }
    setenv("HORA_PERSISTENCY_DIR", path_.c_str(), 1);
    Reset();
}

ScopedStorageDirectory::~ScopedStorageDirectory() {
    if (hadPrevious_) {
        setenv("HORA_PERSISTENCY_DIR", previous_.c_str(), 1);
    } else {
        unsetenv("HORA_PERSISTENCY_DIR");
    }
    // Removal errors are collected and ignored so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    Reset();
}

}  // namespace testing
}  // namespace per
}  // namespace ara
