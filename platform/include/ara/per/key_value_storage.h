#pragma once
// A durable key-value database of the persistency service.

#include <cstddef>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ara/per/kvs_type.h"

namespace ara {
namespace per {

/// A failure of the storage that another try cannot cure: the file is not a
/// regular file, is larger than KeyValueStorage::kMaxFileSize or cannot be
/// parsed, or access to it is denied. Every other failure (a temporary I/O
/// error, a full disk) may pass and is thrown as another std::exception.
class PermanentStorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Operations on an open database.
class KeyValueStorageBase {
public:
    virtual ~KeyValueStorageBase() = default;

    virtual bool HasKey(const std::string& key) const = 0;
    /// @throws std::out_of_range when the key does not exist.
    virtual KvsType GetValue(const std::string& key) const = 0;
    /// Changes the database in memory only; SyncToStorage makes it durable.
    virtual void SetValue(const std::string& key, const KvsType& value) = 0;
    /// Writes the whole database to disk atomically: after a crash at any
    /// moment the file holds either the previous or the new state.
    virtual void SyncToStorage() = 0;
};

/// One database kept in the file "<directory>/<database>.json". The directory
/// is $HORA_PERSISTENCY_DIR, else $XDG_STATE_HOME/hora, else
/// $HOME/.local/state/hora, and is created when missing.
///
/// A missing file is an empty database. The constructor throws
/// std::runtime_error naming the path and the reason when the directory
/// cannot be created or the file cannot be read or parsed; such a file is left
/// untouched. It never blocks on the file: anything but a regular file (a
/// fifo, a device, a directory, also behind a symbolic link) is refused, and
/// so is a file larger than kMaxFileSize, both with PermanentStorageError.
///
/// Threading: every operation may be called from any thread (internal lock).
/// One process owns a database; two objects of the same database in one
/// process see each other's changes only through the file.
class KeyValueStorage : public KeyValueStorageBase {
public:
    /// The largest database file that is read or written, in bytes.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    explicit KeyValueStorage(const std::string& database);

    bool HasKey(const std::string& key) const override;
    KvsType GetValue(const std::string& key) const override;
    void SetValue(const std::string& key, const KvsType& value) override;
    void SyncToStorage() override;

    /// The file that holds the database.
    const std::string& GetPath() const { return path_; }

    /// The directory chosen from the environment.
    static std::string StorageDirectory();

private:
    std::string directory_;
    std::string path_;
    mutable std::mutex mutex_;
    std::map<std::string, KvsType> values_;
};

}  // namespace per
}  // namespace ara
