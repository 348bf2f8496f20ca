#pragma once
// Cyclic ids between a minimum and a maximum.

#include <cstdint>
#include <mutex>

namespace zd {

/// Returns min, min + 1, ..., max, then min again.
///
/// Threading: any thread (internally locked).
class UniqueIdGenerator {
public:
    UniqueIdGenerator() = default;
    UniqueIdGenerator(std::uint32_t min, std::uint32_t max) : min_(min), max_(max), next_(min) {}

    std::uint32_t createUniqueId();
    /// Sets the minimum; the next id is `value`.
    void setMinValue(std::uint32_t value);
    void setMaxValue(std::uint32_t value);
    std::uint32_t getMinValue();
    std::uint32_t getMaxValue();

private:
    std::uint32_t min_ = 0;
    std::uint32_t max_ = 0xFFFFFFFFU;
    std::uint32_t next_ = 0;
    std::mutex mutex_;
};

}  // namespace zd
