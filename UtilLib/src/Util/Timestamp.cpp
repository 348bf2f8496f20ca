/*
 * Timestamps count milliseconds since a process-wide start time, rounded down to a multiple of the
 * resolution. The start time is set at static initialization, and initSystemTime can replace it.
 */
#include "Nubo/Timestamp.h"

#include <Poco/Exception.h>

namespace Nubo {

std::atomic<Poco::Timestamp::TimeVal> Timestamp::m_systemStartupTime{Poco::Timestamp().epochMicroseconds()};

Timestamp::Timestamp(long resolution) : m_milliseconds(0), m_resolution(resolution) {
    if (resolution <= 0) throw Poco::InvalidArgumentException("Time stamp resolution must be positive");
    const Poco::Timestamp::TimeDiff elapsed = Poco::Timestamp().epochMicroseconds() - m_systemStartupTime.load();
    const long ms = static_cast<long>(elapsed / 1000);
    // Example: 1234 ms elapsed at resolution 10 gives 1230.
    m_milliseconds = (ms / resolution) * resolution;
}

Timestamp Timestamp::createTimestamp() { return Timestamp(10); }

Timestamp Timestamp::createTimestamp(long resolution) { return Timestamp(resolution); }

void Timestamp::initSystemTime(const Poco::Timestamp& epoch) { m_systemStartupTime = epoch.epochMicroseconds(); }

}  // namespace Nubo
