/*
 * A cut-off time that only ever moves earlier, bounded by an optional outer cut-off.
 */
#include "Service/RegistryCutoff.h"

#include <algorithm>

namespace Nubo {
namespace Service {

RegistryCutoff::RegistryCutoff(std::shared_ptr<const RegistryCutoff> outer) : m_outer(std::move(outer)) {}

void RegistryCutoff::cutAfter(Clock::duration grace) {
    const Clock::rep wanted = (Clock::now() + grace).time_since_epoch().count();
    Clock::rep current = m_at.load();
    // Retries only while wanted is earlier than the stored value, so a concurrent earlier cut is
    // never replaced by a later one.
    while (wanted < current && !m_at.compare_exchange_weak(current, wanted)) {
    }
}

RegistryCutoff::Clock::time_point RegistryCutoff::at() const {
    const Clock::time_point own{Clock::duration(m_at.load())};
    return m_outer ? std::min(own, m_outer->at()) : own;
}

}  // namespace Service
}  // namespace Nubo
