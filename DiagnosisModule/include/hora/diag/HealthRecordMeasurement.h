#pragma once
// Data identifiers 1186, 1187 and 1188: the records of the consumed services
// that are missing, answered with errors or delivered implausible values.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "hora/diag/ServiceStatusSets.h"
#include "zd/hexo/diagnosis/MeasurementService.h"
#include "zd/log/LogLevel.h"

namespace hora {
namespace diag {

/// Bytes of one entry (16-bit numbers high byte first; the address's
/// leading kind byte is not written).
void appendHealthEntry(std::vector<unsigned char>& out, const zd::ServiceTimeoutEvent& event);
void appendHealthEntry(std::vector<unsigned char>& out, const zd::ServiceErrorEvent& event);
void appendHealthEntry(std::vector<unsigned char>& out, const zd::ServiceImplausibleEvent& event);

/// The count byte of a record: the number of elements of the set, 255 for
/// 255 or more (its low 8 bits would read as an empty or a small set).
unsigned char healthRecordCount(std::uint32_t elements);

/// The value of one health identifier: a copy of the diagnosis module's set
/// `Set`, written as a count byte and one `EntrySize`-byte entry per
/// element, cut after the last whole entry within the maximum length.
///
/// Threading: `getMeasurementValue` on platform threads, `setServiceStatus`
/// on the diagnosis module's thread; both under the service's mutex, so a
/// read sees the old or the new set whole.
template <class Set, std::size_t EntrySize>
class HealthRecordMeasurement : public zd::hexo::diagnosis::MeasurementService {
public:
    static constexpr std::size_t kEntrySize = EntrySize;

    void setServiceStatus(Set status) {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = std::move(status);
    }

    /// The single byte 0 while the coding-assembly flag is false.
    std::vector<unsigned char> getMeasurementValue() override {
        if (!getCodingAssembly()) return {0};
        const std::size_t limit = getMeasurementVectorMaxLength();
        std::lock_guard<std::mutex> lock(mutex_);
        const auto& entries = status_.getEntries();
        std::vector<unsigned char> out;
        out.reserve(std::min(limit, entries.size() * EntrySize + 1));
        out.push_back(healthRecordCount(status_.size()));
        for (const auto& entry : entries) {
            if (out.size() + EntrySize > limit) {
                if (LogEnabled(zd::log::LogLevel::ERROR)) {
                    LogError() << "ByteArray for missing services too long. Sliced ByteArray!";
                }
                break;
            }
            appendHealthEntry(out, entry);
        }
        return out;
    }

    /// Empties the copy, then the base's reinitialize (from stopped only).
    bool reinitialize() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            status_.clear();
        }
        return MeasurementService::reinitialize();
    }

private:
    std::mutex mutex_;
    Set status_;
};

/// DID 1186: the missing services, 20 bytes per entry.
class MeasurementServiceNotAvailableService : public HealthRecordMeasurement<ServiceTimeoutStatus, 20> {};
/// DID 1187: the methods that answered with an error, 22 bytes per entry.
class MeasurementErrorService : public HealthRecordMeasurement<ServiceErrorStatus, 22> {};
/// DID 1188: the methods that delivered implausible values, 22 bytes per entry.
class MeasurementImplausibleService : public HealthRecordMeasurement<ServiceImplausibleStatus, 22> {};

}  // namespace diag
}  // namespace hora
