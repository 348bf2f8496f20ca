#pragma once
// Durable whole-file reads and replacements.

#include <cstddef>
#include <optional>
#include <string>

namespace ara {
namespace per {
namespace detail {

// Every failure names the path. One that another try cannot cure (access
// denied, a read-only file system, a path that is no directory or no regular
// file, a file above the size limit) is an ara::per::PermanentStorageError,
// any other a std::system_error.

/// Creates the directory and its parents (mode 0700) when missing.
void CreateDirectories(const std::string& path);

/// The file's contents, or nothing when it does not exist. Never blocks on
/// the file: it is opened without waiting and refused unless it is a regular
/// file of at most `maxSize` bytes.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize);

/// Replaces the file with `contents` so that a crash at any moment leaves
/// either the old or the new file: writes "<path>.tmp" in the same directory
/// (a leftover one is removed first, whatever it is), flushes it, renames it
/// over `path` and flushes the directory. On failure the old file is
/// unchanged.
void ReplaceFileDurably(const std::string& path, const std::string& contents);

}  // namespace detail
}  // namespace per
}  // namespace ara
