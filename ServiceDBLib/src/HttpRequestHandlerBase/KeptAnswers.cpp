/*
 * Caches answers to HTTP requests under a key of method, server port and URI, and keeps them only
 * for one version at a time. A lookup with any other version misses, and storing under a new
 * version first drops every kept answer. Only text answers are kept, within a count limit and a
 * byte total; when either would be passed, the whole cache is emptied rather than single entries
 * being evicted. A shared mutex lets lookups run side by side while storing runs alone.
 */
#include "KeptAnswers.h"

#include <Poco/Net/HTTPServerRequest.h>

namespace Nubo {

std::string KeptAnswers::keyOf(const Poco::Net::HTTPServerRequest& request) {
    // Including the port gives the same URI reached on two listening ports two separate entries.
    return request.getMethod() + ' ' + std::to_string(request.serverAddress().port()) + ' ' + request.getURI();
}

KeptAnswers::Answer KeptAnswers::find(const std::string& key, const Version& version) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (version != m_version) return nullptr;
    const auto found = m_answers.find(key);
    return found == m_answers.end() ? nullptr : found->second;
}

void KeptAnswers::keep(const std::string& key, const Version& version, Answer answer) {
    if (!answer || !answer->hasTextContent()) return;
    const std::size_t bytes = answer->getText().size();
    // The size is checked before locking: an answer larger than MAX_BYTES could never fit, even in
    // an empty cache.
    if (bytes > MAX_BYTES) return;
    std::lock_guard<std::shared_mutex> lock(m_mutex);
    if (version != m_version) {
        m_answers.clear();
        m_bytes = 0;
        m_version = version;
    }
    const auto found = m_answers.find(key);
    if (found != m_answers.end()) {
        // The replaced answer's size is taken off so m_bytes stays the sum of the kept text sizes.
        m_bytes -= found->second->getText().size();
        m_answers.erase(found);
    }
    if (m_answers.size() >= MAX_ANSWERS || m_bytes + bytes > MAX_BYTES) {
        m_answers.clear();
        m_bytes = 0;
    }
    m_answers.emplace(key, std::move(answer));
    m_bytes += bytes;
}

std::size_t KeptAnswers::size() const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_answers.size();
}

}  // namespace Nubo
