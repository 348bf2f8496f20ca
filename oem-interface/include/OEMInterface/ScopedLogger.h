#pragma once
// Collects one text for the host's log callbacks.

#include <sstream>

#include "OEMInterface/OEMTypes.h"

namespace OEMInterface {

/// A string stream whose whole text goes to `owner->callLogMessage` with
/// the level when the scope ends. The text goes only to the host's log
/// callbacks, never to the library's log.
template <class T>
class Scoped_logger : public std::ostringstream {
public:
    Scoped_logger(_tag_nubo_log_levels level, T* owner) : m_level(level), m_owner(owner) {}
    ~Scoped_logger() override {
        if (m_owner != nullptr) m_owner->callLogMessage(m_level, str().c_str());
    }

    Scoped_logger(const Scoped_logger&) = delete;
    Scoped_logger& operator=(const Scoped_logger&) = delete;

private:
    _tag_nubo_log_levels m_level;
    T* m_owner;
};

}  // namespace OEMInterface
