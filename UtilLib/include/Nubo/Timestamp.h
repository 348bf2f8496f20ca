#pragma once
// Millisecond time stamps of NuBo answers.

#include <atomic>

#include <Poco/Timestamp.h>

namespace Nubo {

/// Milliseconds since the NuBo epoch, rounded down to a multiple of the
/// resolution. The epoch is the process start until `initSystemTime`
/// replaces it (the generic service bootstrap does so when it is built).
class Timestamp {
public:
    /// The time stamp of now; throws `Poco::InvalidArgumentException` when
    /// `resolution` is not positive.
    explicit Timestamp(long resolution);

    long asMilliseconds() const { return m_milliseconds; }
    long resolution() const { return m_resolution; }

    /// A time stamp of now with the resolution 10.
    static Timestamp createTimestamp();
    static Timestamp createTimestamp(long resolution);
    /// Replaces the epoch; any thread may call.
    static void initSystemTime(const Poco::Timestamp& epoch);

private:
    long m_milliseconds;
    long m_resolution;

    static std::atomic<Poco::Timestamp::TimeVal> m_systemStartupTime;
};

}  // namespace Nubo
