#pragma once
// Answers to reads of the service database, kept while nothing changed, so
// that a repeated GET or HEAD is answered on the server's thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "Nubo/Command/HttpResponse.h"

namespace Poco {
namespace Net {
class HTTPServerRequest;
}
}  // namespace Poco

namespace Nubo {

/// The answers of one database, by request (method, server port, target),
/// before the per-request steps (entity tag, 304, content coding). Each is
/// tagged with the version of the database it was built from and served only
/// at that version.
///
/// The version has two counts: the changes the database notes itself
/// (`noteChange`, by every write operation of the store) and the messages
/// that may have changed data which the database's worker has taken
/// (`Util::MessageSync::changeCount`). Both only grow and both are counted
/// before a writer is answered, so a reader that compares both with an
/// answer's tag never gets an answer older than a write answered before the
/// reader asked.
///
/// Threading: every operation may run on any thread. A kept answer is never
/// changed after it is kept; it is shared by the threads that send it.
class KeptAnswers {
public:
    using Answer = std::shared_ptr<const Command::HttpResponse>;

    struct Version {
        std::uint64_t worker = 0;
        std::uint64_t database = 0;
        bool operator==(const Version& other) const {
            return worker == other.worker && database == other.database;
        }
        bool operator!=(const Version& other) const { return !(*this == other); }
    };

    /// At most this many answers, and this many bytes of bodies, are kept;
    /// a new answer that would exceed either drops all others first.
    static constexpr std::size_t MAX_ANSWERS = 256;
    static constexpr std::size_t MAX_BYTES = 4 * 1024 * 1024;

    KeptAnswers() = default;
    KeptAnswers(const KeptAnswers&) = delete;
    KeptAnswers& operator=(const KeptAnswers&) = delete;

    /// Counts a change of the database: no answer kept so far is served again.
    void noteChange() { m_changes.fetch_add(1); }

    /// Notes a change when it goes out of scope. A write operation holds one
    /// for its whole run, so its change is counted after it is made, however
    /// the operation ends.
    class Change {
    public:
        explicit Change(KeptAnswers& kept) : m_kept(kept) {}
        ~Change() { m_kept.noteChange(); }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        KeptAnswers& m_kept;
    };
    /// The current version, given the worker's count of changes.
    Version version(std::uint64_t workerChanges) const { return Version{workerChanges, m_changes.load()}; }

    /// The request's key: method, server port and target as received.
    static std::string keyOf(const Poco::Net::HTTPServerRequest& request);

    /// The answer kept for `key` at `version`; null when there is none.
    Answer find(const std::string& key, const Version& version) const;
    /// Keeps `answer` for `key`, built at `version`. Answers of another
    /// version are dropped; an answer without a text body is not kept.
    void keep(const std::string& key, const Version& version, Answer answer);
    /// The number of answers kept (for tests).
    std::size_t size() const;

private:
    std::atomic<std::uint64_t> m_changes{0};
    mutable std::shared_mutex m_mutex;
    Version m_version;
    std::unordered_map<std::string, Answer> m_answers;
    std::size_t m_bytes = 0;
};

}  // namespace Nubo
