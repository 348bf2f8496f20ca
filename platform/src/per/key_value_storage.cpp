/*
 * Key-value storage kept as one JSON file per database, in a directory chosen from the
 * environment. The constructor loads the whole file into an in-memory map. HasKey, GetValue and
 * SetValue work only on that map under its mutex, and SyncToStorage writes the whole map back by
 * replacing the file. Open, set and sync each check for an injected failure first. Errors that
 * would repeat unchanged on a retry surface as PermanentStorageError.
 */
#include "ara/per/key_value_storage.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "per/fault_injection.h"
#include "per/kvs_codec.h"
#include "per/storage_file.h"

namespace ara {
namespace per {

namespace {
// An unset variable and an empty one give the same empty result.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// One bad entry fails the whole load, with a message naming its key.
std::map<std::string, KvsType> parseDatabase(const std::string& text) {
    const nlohmann::json document = nlohmann::json::parse(text);
    if (!document.is_object()) throw std::runtime_error("the document is not a JSON object");
    std::map<std::string, KvsType> values;
    for (const auto& [key, entry] : document.items()) {
        try {
            values.emplace(key, KvsTypeCodec::FromJson(entry));
        } catch (const std::exception& e) {
            throw std::runtime_error("key \"" + key + "\": " + e.what());
        }
    }
    return values;
}
}  // namespace

// First non-empty wins: with HORA_PERSISTENCY_DIR empty and XDG_STATE_HOME "/s", the result is
// "/s/hora".
std::string KeyValueStorage::StorageDirectory() {
    const std::string explicitDirectory = environment("HORA_PERSISTENCY_DIR");
    if (!explicitDirectory.empty()) return explicitDirectory;
    const std::string stateHome = environment("XDG_STATE_HOME");
    if (!stateHome.empty()) return stateHome + "/hora";
    const std::string home = environment("HOME");
    if (!home.empty()) return home + "/.local/state/hora";
    throw std::runtime_error(
        "Cannot find a storage directory: none of HORA_PERSISTENCY_DIR, XDG_STATE_HOME and HOME is set");
}

KeyValueStorage::KeyValueStorage(const std::string& database) {
    // Checked before the name is validated, so an injected failure fires even for an invalid name.
    detail::CheckInjectedFailure(detail::Operation::kOpen);
    // A slash, "." or ".." would let the file name step out of the storage directory.
    if (database.empty() || database.find('/') != std::string::npos || database == "." || database == "..") {
        throw std::invalid_argument("Invalid key-value storage name '" + database + "'");
    }
    directory_ = StorageDirectory();
    path_ = directory_ + "/" + database + ".json";
    const std::string failure = "Cannot open key-value storage '" + path_ + "': ";
    std::optional<std::string> text;
    try {
        detail::CreateDirectories(directory_);
        // nullopt when the file does not exist.
        text = detail::ReadWholeFile(path_, kMaxFileSize);
    } catch (const PermanentStorageError& e) {
        throw PermanentStorageError(failure + e.what());
    } catch (const std::exception& e) {
        throw std::runtime_error(failure + e.what());
    }
    // A missing file gives empty storage; the file is first written by a later SyncToStorage.
    if (!text) return;
    try {
        // values_ is assigned only after every entry has parsed.
        values_ = parseDatabase(*text);
    } catch (const std::exception& e) {
        // The same file gives the same parse error every time.
        throw PermanentStorageError(failure + e.what());
    }
}

bool KeyValueStorage::HasKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.count(key) != 0;
}

KvsType KeyValueStorage::GetValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = values_.find(key);
    // The message names both the key and the file.
    if (found == values_.end()) throw std::out_of_range("Key '" + key + "' not found in '" + path_ + "'");
    return found->second;
}

void KeyValueStorage::SetValue(const std::string& key, const KvsType& value) {
    // Checked before encoding, so an injected failure fires for any value.
    detail::CheckInjectedFailure(detail::Operation::kSetValue);
    // Refuse what the file cannot hold (e.g. a string that is not UTF-8) now,
    // rather than letting every later SyncToStorage fail on it.
    try {
        (void)nlohmann::json{{key, KvsTypeCodec::ToJson(value)}}.dump();
    } catch (const std::exception& e) {
        throw std::invalid_argument("Cannot store key '" + key + "': " + e.what());
    }
    // The lock covers only the map update; the encoding check above runs without it.
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any earlier value, even one of another type; nothing reaches the file until
    // SyncToStorage.
    values_[key] = value;
}

void KeyValueStorage::SyncToStorage() {
    detail::CheckInjectedFailure(detail::Operation::kSync);
    // Held through encoding and the file replacement, so the file is one consistent snapshot and
    // readers wait until the write ends.
    std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : values_) document[key] = KvsTypeCodec::ToJson(value);
    // Indented by two spaces, with a trailing newline counted in the size check.
    const std::string text = document.dump(2) + "\n";
    // A file above the limit would be refused by the next open: keep the
    // last one that can be read.
    if (text.size() > kMaxFileSize) {
        throw PermanentStorageError("Cannot write key-value storage '" + path_ + "': " + std::to_string(text.size()) +
                                    " bytes are more than " + std::to_string(kMaxFileSize));
    }
    // Writes a temporary file and renames it over the old one, so a failure leaves the previous
    // file in place.
    detail::ReplaceFileDurably(path_, text);
}

}  // namespace per
}  // namespace ara
