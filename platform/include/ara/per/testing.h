#pragma once
// Test control of the persistency substitute: injected failures, call counts
// and a private storage directory.

#include <string>

namespace ara {
namespace per {
namespace testing {

/// The next `count` calls of the kind throw std::runtime_error("injected ...").
void FailNextOpens(unsigned count);
void FailNextSetValues(unsigned count);
void FailNextSyncs(unsigned count);
/// Clears pending failures and call counts.
void Reset();

struct CallCounts {
    unsigned opens = 0;
    unsigned setValues = 0;
    unsigned syncs = 0;
};
/// Calls since the last Reset, failed ones included.
CallCounts Calls();

/// Points HORA_PERSISTENCY_DIR at a fresh directory for its lifetime, resets
/// the fault injection, and removes the directory afterwards.
/// Not thread-safe (changes the environment): create it before threads start.
class ScopedStorageDirectory {
public:
    ScopedStorageDirectory();
    ~ScopedStorageDirectory();
    ScopedStorageDirectory(const ScopedStorageDirectory&) = delete;
    ScopedStorageDirectory& operator=(const ScopedStorageDirectory&) = delete;

    const std::string& path() const { return path_; }
    /// The file of a database in this directory.
    std::string fileOf(const std::string& database) const { return path_ + "/" + database + ".json"; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace testing
}  // namespace per
}  // namespace ara
