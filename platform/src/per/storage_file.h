#pragma once
// Durable whole-file reads and replacements.

#include <optional>
#include <string>

namespace ara {
namespace per {
namespace detail {

/// Creates the directory and its parents (mode 0700) when missing.
/// @throws std::system_error naming the path.
void CreateDirectories(const std::string& path);

/// The file's contents, or nothing when it does not exist.
/// @throws std::system_error naming the path for any other failure.
std::optional<std::string> ReadWholeFile(const std::string& path);

/// Replaces the file with `contents` so that a crash at any moment leaves
/// either the old or the new file: writes "<path>.tmp" in the same directory,
/// flushes it, renames it over `path` and flushes the directory.
/// @throws std::system_error naming the path; the old file is then unchanged.
void ReplaceFileDurably(const std::string& path, const std::string& contents);

}  // namespace detail
}  // namespace per
}  // namespace ara
