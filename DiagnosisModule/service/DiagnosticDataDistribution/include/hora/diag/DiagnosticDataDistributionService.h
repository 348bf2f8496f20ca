#pragma once
// The transport-independent half of the client of the diagnostic data
// distribution service: life cycle, the reports of the service's errors and
// implausible values, and the two adaptation values HORA reads: the
// coding-assembly flag (0x0442) and the customer time (0x0B19).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hora/StateManagerInterface.h"
#include "hora/TimeInInterface.h"
#include "zd/ServiceClient.h"

namespace hora {
namespace diag {

/// The transport (DiagnosticDataDistributionServiceImpl) hands the values
/// it receives to `processDIDCodingAssembly` and `processDIDCustomerTime`.
///
/// Threading: life cycle on the owner's thread; value processing and status
/// reports on the transport's threads (binding threads, timer workers). The
/// coding-assembly flag and its callback are under one mutex (the callback
/// runs under it and must only hand the flag over); the two status tables
/// are under another.
class DiagnosticDataDistributionService : public zd::ServiceClient {
public:
    static constexpr std::uint16_t SERVICE_ID = 0x8001;
    static constexpr zd::ServiceMethodId METHOD_ID__GETDIAGNOSTICDATAVALUES = 1;
    static constexpr zd::ServiceMethodId METHOD_ID__DATAVALUESHASH = 2;
    static constexpr std::uint64_t DID_CODING_ASSEMBLY = 0x0442;
    static constexpr std::uint64_t DID_CUSTOMER_TIME = 0x0B19;
    /// Entry of the ADAPTATION hash in the stored hashes.
    static constexpr std::size_t ADAPTATION_HASH_INDEX = 0;

    DiagnosticDataDistributionService() = default;

    /// initialize 0 -> 1, start 1|3 -> 2, stop 2 -> 3, reinitialize 3 -> 1,
    /// shutdown 1|3 -> 0; false and no change from any other status. None
    /// changes the coding-assembly flag or the stored hashes.
    bool initialize() override;
    bool reinitialize() override;
    bool start() override;
    bool stop() override;
    bool shutdown() override;
    std::uint16_t getServiceId() override { return SERVICE_ID; }

    /// Drops the open requests; nothing here.
    virtual void resetOpenRequest() {}
    /// Bit 4 of the first byte is the flag.
    /// @throws hora::ValidationException for an empty value (flag unchanged).
    virtual void processDIDCodingAssembly(std::vector<std::uint8_t> value);
    /// Applies the text as customer time unless its hash was applied before
    /// or the value is all zero. The hash is stored before the text is
    /// checked, so a value of the wrong form is not tried again.
    /// @throws hora::ValidationException for a text of the wrong form.
    virtual void processDIDCustomerTime(std::uint64_t hash, std::vector<std::uint8_t> value);
    virtual void setTimeInInterface(std::weak_ptr<TimeInInterface> timeIn);
    virtual void setStateManager(std::shared_ptr<StateManagerInterface> stateManager);
    /// True when every byte is 0, also for no byte.
    virtual bool isInitValue(std::vector<std::uint8_t>& value);
    virtual void startFindService() {}
    virtual void stopFindService() {}
    virtual void subscribeToFields() {}
    virtual void unsubscribeToFields() {}

    /// Stores the flag; a change reaches the callback.
    void setSwcCoded(bool swcCoded);
    /// Replaces the callback; a client that is running or stopped calls the
    /// new one at once with its flag.
    void setSwcCodedCallback(std::function<void(bool)> callback);
    /// The last flag read (true until a value says otherwise).
    bool isSwcCoded();

    void logReceivedCustomerTimeAdaptationData(std::uint64_t hash, std::vector<std::uint8_t>& value);
    /// Hands the date and the time of day with the value's offset to the core
    /// (origin DIAGNOSIS); a failure of the core
    /// is logged and resets the stored customer-time hash, so that the value
    /// is applied again when it is next received.
    void updateCustomerTime(HORA_DT_time_struct& time);

    /// Entry of a method's status: ids 0 to 2 to entries 0 to 2; any other
    /// id to the unused entry 0.
    static std::size_t mapMethodIdToArrayIndex(zd::ServiceMethodId methodId);
    /// Reports a change of the method's status, and every ERROR.
    void updateErrorStatus(const zd::TransactionId& id, zd::ServiceErrorStatus status, zd::ServiceMethodId methodId);
    /// Reports a change of the method's status, and every IMPLAUSIBLE.
    void updateImplausibleStatus(const zd::TransactionId& id, zd::ServiceImplausibleStatus status,
                                 zd::ServiceMethodId methodId);

    /// The stored hash of a kind of data values; 0 before any.
    std::uint64_t getStoredHash(std::size_t index);

protected:
    void setStoredHash(std::size_t index, std::uint64_t hash);

private:
    void resetStatusTables();

    std::mutex codingMutex_;
    std::function<void(bool)> codingCallback_;
    bool swcCoded_ = true;

    std::mutex statusMutex_;
    std::array<zd::ServiceImplausibleStatus, 3> implausibleStatus_{};
    std::array<zd::ServiceErrorStatus, 3> errorStatus_{};

    std::shared_ptr<StateManagerInterface> stateManager_;
    std::weak_ptr<TimeInInterface> timeIn_;

    std::mutex hashMutex_;
    std::vector<std::uint64_t> hashes_;
};

}  // namespace diag
}  // namespace hora
