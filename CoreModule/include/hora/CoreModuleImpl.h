#pragma once
// The time core: owns every decision about the customer time state.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hora/CoreMessages.h"
#include "hora/CoreModuleInterface.h"
#include "hora/KapsValidator.h"
#include "hora/Request.h"
#include "hora/Rtd2Data.h"
#include "hora/SettingsRecords.h"
#include "hora/TimeRecords.h"
#include "hora/TimemasterSynchData.h"
#include "hora/VerifyAuthenticTimeData.h"
#include "zd/RunnableModule.h"
#include "zd/ServiceEvents.h"

namespace hora {

/// A module with its own thread and queue (logger context "CORE"). The
/// service clients, timers and other modules hand it work as messages; the
/// core thread handles them one at a time. Customer-time and time-settings
/// changes (TimeInInterface), factory resets (ResettableService) and the
/// Rtd2 time-zone callback run on their callers' threads; the application
/// creates CoreModuleImplSynchronized, which serialises the first three.
///
/// A new customer offset is sent to the time master and counts as taken when
/// a customer time carrying the request's sequence number arrives; until
/// then the request is open. Every open request ends exactly once: completed
/// by its answer, failed by its time-out, or failed by a stop of the core.
///
/// Threading: set-up and life-cycle operations on the main thread while the
/// core thread does not run; message handlers on the core thread; timer
/// expiries on thread-pool workers; the direct entries as stated above. Data
/// written from more than one thread is atomic or under a lock of its own.
class CoreModuleImpl : public std::enable_shared_from_this<CoreModuleImpl>,
                       public zd::RunnableModule<CoreModuleInterface, MessageTypeCore>,
                       public ResettableService,
                       public TimeInInterface {
public:
    using TimesList = std::shared_ptr<std::vector<TimemasterSynch_Time>>;
    using StandbyList = std::shared_ptr<std::vector<TimemasterSynch_Standbytime>>;
    using AtRequestList = std::shared_ptr<std::vector<TimemasterSynch_AtRequest>>;
    using TimezoneList = std::shared_ptr<std::vector<Rtd2_TimezoneInformation>>;
    using AtResponseList = std::shared_ptr<std::vector<VerifyAuthenticTime_AtResponse>>;
    using CertificateBytes = std::shared_ptr<std::vector<unsigned char>>;

    /// How long a customer-offset request waits for its answer; the
    /// supervision times of implausible and missing times, milliseconds.
    explicit CoreModuleImpl(std::uint32_t openRequestTimeoutMs = 5000, std::uint32_t implausibleTimeoutMs = 5000,
                            std::uint32_t timeTimeoutMs = 5000);
    ~CoreModuleImpl() override;

    // CoreModuleInterface
    void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) override;
    void setTimerManager(std::shared_ptr<zd::TimerManagerBase> timerManager) override;
    void setServiceFactory(std::shared_ptr<ServiceFactory> serviceFactory) override;
    std::shared_ptr<TimeInInterface> getTimeInInterface() override;
    void addTimeOutInterface(std::weak_ptr<TimeOutInterface> receiver) override;
    void setServiceStatusInterface(std::weak_ptr<ServiceStatusInterface> receiver) override;
    std::shared_ptr<ResettableService> getResettableServiceInterface() override;
    void setFactoryResetOutInterface(std::weak_ptr<FactoryResetOutInterface> receiver) override;
    void setStateManager(std::shared_ptr<StateManagerInterface> stateManager) override;
    /// The validator of authentic-time answers; required before initialize.
    void setKapsValidator(std::shared_ptr<KapsValidator> validator);

    // TimeInInterface: caller's thread.
    HORA_DT_time_struct updateCustomerTime(const HORA_DT_updateTime_struct& request,
                                           InputInterfaceType source) override;
    HORA_DT_timeSettings_struct updateTimeSettings(const HORA_DT_updateTimeSettings_struct& request,
                                                   InputInterfaceType source) override;
    // ResettableService: caller's thread; does not wait.
    void factoryReset() override;

    /// Entry of the Rtd2 client's callback: queues the data for the core thread.
    virtual void serviceResourceUpdateRTD2(HORAServiceResource resource, TimezoneList data);

    /// The time settings as stored, with the settings' identifier. Any thread.
    HORA_DT_timeSettings_struct getCurrentTimeSettings();

protected:
    // zd::RunnableModule
    bool checkRequiredInterfaces() override;
    bool customInitialize() override;
    bool customReinitialize() override;
    bool customStart() override;
    bool customStop() override;
    bool customShutdown() override;
    bool processMessage(zd::Message<MessageTypeCore>& message) override;

    // Received data, core thread.
    virtual void processTimesMessage(const TimesList& times, zd::TransactionId id);
    virtual void processStandbyTimeMessage(const StandbyList& samples, zd::TransactionId id);
    virtual bool processStandbyTime(const TimemasterSynch_Standbytime& sample, zd::TransactionId id);
    virtual bool processVehicleOffTime(const TimemasterSynch_Standbytime& sample, zd::TransactionId id);
    virtual void processAtRequestMessage(const AtRequestList& requests, zd::TransactionId id);
    /// Core thread, or the Rtd2 callback's thread through serviceResourceUpdateRTD2.
    virtual void processTimezoneInformation(const TimezoneList& data, zd::TransactionId id);
    virtual void processAtResponseMessage(const AtResponseList& answers, zd::TransactionId id);
    virtual void processCertificateMessage(const CertificateBytes& certificate, zd::TransactionId id);

    virtual void adaptCustomerOffsetToTimeSettingsChanges(HORA_DT_timeSettings_struct settings, bool utcTimeInvalid,
                                                          InputInterfaceType source);

    // Supervision timers; the expiries run on pool workers.
    virtual void tmSynchUTCTimerElapsed();
    virtual void tmSynchCustomerTimeTimerElapsed();
    virtual void tmSynchStandbyTimeTimerElapsed();
    virtual void startTmSynchTimeImplausibleTimer(TimeType type);
    virtual void stopTmSynchTimeImplausibleTimer(TimeType type);
    virtual void restartTmSynchTimeTimeoutTimer(TimeType type);
    virtual void stopTimers();

    virtual void executeCustomerOffsetSyncSpecialCases(bool force);
    virtual void initializeStateManager();
    virtual void initializeInternalState();
    virtual bool initializeTypeIdAccessClient();
    virtual bool initializeRTD2Client();
    virtual bool initializeVerifyAuthenticTimeClient();
    virtual bool initializeTimemasterSynchClient();
    virtual void validateUpdateCustomerTimeRequest(HORA_DT_time_struct& time);
    virtual void updateCustomerTimeFromDiagnosis(HORA_DT_time_struct& time);
    virtual void updateCustomerTimeFromServiceTime(HORA_DT_time_struct& time);
    virtual void validateCustomerOffset(std::int64_t offset);
    virtual void applyTimeSettingsChanges(const HORA_DT_timeSettings_struct& settings, bool utcTimeInvalid,
                                          InputInterfaceType source);
    virtual void serviceTimeoutEvent(HORAService service, const zd::ServiceTimeoutEvent& event);
    virtual void serviceImplausibleEvent(HORAService service, const zd::TransactionId& id,
                                         const zd::ServiceImplausibleEvent& event);
    virtual void serviceErrorEvent(HORAService service, const zd::TransactionId& id,
                                   const zd::ServiceErrorEvent& event);
    virtual bool processServiceResourceReceivedMessage(ServiceResourceReceivedMessage& message);
    /// The SET of an outgoing message; a customer offset that the client
    /// did not send (no time master) fails its open request at once.
    virtual bool processServiceResourceSentMessage(ServiceResourceSentMessage& message);
    virtual bool processServiceResourceErrorDebounceTimeoutMessage(ServiceResourceErrorDebounceTimeoutMessage& message);
    virtual bool processServiceResourcePublishEventMessage(ServiceResourcePublishEventMessage& message);

    // Customer-offset requests.
    /// Sends `offset` unless the stored customer time already has it (then
    /// onSuccess runs at once); returns the new request's number or 0.
    virtual std::uint32_t resetCustomerOffsetNonBlocking(std::int64_t offset, std::function<void()> onSuccess,
                                                         std::function<void()> onFailure);
    /// Waits until the request has ended; throws std::logic_error when it
    /// failed (no answer in time, the core stopped, or its offset was not sent).
    virtual void blockAndWaitForCustomerOffsetResponse(std::uint32_t sequenceNr);
    virtual void storeOpenRequest(Request& request);
    virtual void cancelOpenRequest(std::uint32_t sequenceNr, bool callFailure);
    virtual void completeOpenRequest(std::uint32_t sequenceNr);

    // Publication.
    virtual void publishSettings(InputInterfaceType source);
    virtual void publishTimes();
    virtual void publishFactoryReset(std::string restrictionReason);

    virtual void timemasterSynchAvailable();
    virtual bool initializeServiceClient(zd::ServiceClient& client, HORAService service);

    // Helpers of the steps above.
    /// "INTERNAL", "NUBO", ... or the value's number.
    static std::string inputName(InputInterfaceType source);
    void setDefaultSettings();
    void processTimes(HORA_DT_time_struct& time, bool& timemasterPowerOn);
    void validInvalidTimes(bool validReceived, bool invalidReceived, zd::TransactionId id);
    HORA_DT_time_struct mapToCustomerTime(const HORA_DT_updateTime_struct& request);
    bool checkOffsetHasChanged(std::int64_t offset);
    void enqueueCustomerOffsetMessage(std::int32_t offset, std::uint32_t sequenceNr);
    HORA_DT_timeSettings_struct initTimeSettingsRequestFromStateManager(
        const HORA_DT_updateTimeSettings_struct& request);
    HORA_DT_timeSettings_struct mergeUpdatedTimeSettingsWithCurrentState(
        const HORA_DT_updateTimeSettings_struct& request, bool utcTimeInvalid);
    /// NO_OFFSET when no customer offset needs to be sent.
    std::int64_t calculateCustomerOffset(const HORA_DT_timeSettings_struct& settings, bool utcTimeInvalid);
    std::int64_t calcNewOffsetForChangeToAutomaticMode();
    std::int64_t calcNewOffsetForChangeToManualMode(const HORA_DT_timeSettings_struct& settings);
    void sendMessagesAfterTimeModeChange(TimeSettingsMode mode);
    void logAppliedTimeSettingsChanges();
    void updateTimeZone();
    void applyRTD2DataToCurrentState();
    void applyRTD2TimezoneToSettings(HORA_DT_timeSettings_struct& settings);
    /// The client's stop, reinitialize and start, so that its data comes again.
    void restartRtd2Client();
    bool stopModuleIfRunning(const std::shared_ptr<zd::ServiceClient>& client);
    bool utcTimeInvalid();
    void enqueue(std::unique_ptr<CoreMessage> message);
    void enqueuePublishEvent(OutputObjectType object, InputInterfaceType source);
    HORA_DT_nextDst_struct getNextDstChange();
    void setNextDstChange(const HORA_DT_nextDst_struct& change);
    /// Fails every open request (onFailure runs); waiters are released.
    /// Until the core is reinitialized or started again, a new request fails
    /// at once in the same way: neither its SET nor an answer could come.
    void failAllOpenRequests();

    static constexpr std::int64_t NO_OFFSET = INT64_MAX;
    static constexpr std::int64_t FACTORY_RESET_OFFSET = -1577923200;
    static constexpr unsigned int SERVICE_TIMEOUT_MS = 10000;
    static constexpr std::uint32_t OPEN_REQUEST_TIMER_MARGIN_MS = 100;

    const std::uint32_t openRequestTimeoutMs;
    const std::uint32_t implausibleTimeoutMs;
    const std::uint32_t timeTimeoutMs;
    std::shared_ptr<zd::TimerManagerBase> timerManager;
    std::atomic<std::uint16_t> utcImplausibleTimerId{0};
    std::atomic<std::uint16_t> customerTimeImplausibleTimerId{0};
    std::atomic<std::uint16_t> standbyTimeTimerId{0};
    std::atomic<std::uint16_t> utcTimeoutTimerId{0};
    std::atomic<std::uint16_t> customerTimeTimeoutTimerId{0};
    std::shared_ptr<ServiceFactory> serviceFactory;
    std::weak_ptr<ServiceStatusInterface> serviceStatusInterface;
    std::shared_ptr<ServiceClientTypeIdAccess> typeIdAccessClient;
    std::shared_ptr<ServiceClientTimemasterSynch> timemasterSynchClient;
    std::shared_ptr<ServiceClientRtd2> rtd2Client;
    std::shared_ptr<ServiceClientVerifyAuthenticTime> verifyAuthenticTimeClient;
    std::vector<std::weak_ptr<TimeOutInterface>> timeOutInterfaces;
    std::weak_ptr<FactoryResetOutInterface> factoryResetOutInterface;
    std::shared_ptr<StateManagerInterface> stateManager;
    std::atomic<std::uint32_t> lastRequestSequenceNr{0};
    std::uint32_t invalidAtResponseCount = 0;  // core thread only
    std::shared_ptr<KapsValidator> kapsValidator;
    std::atomic<bool> customerOffsetSyncPending{false};
    std::atomic<bool> timezoneOffsetSyncRequired{false};
    /// The power-on defaults are applied once; the core exists once per process.
    std::atomic<bool> defaultSettingsApplied{false};

private:
    /// How an open request ended, kept for a caller that waits for it.
    enum class Outcome { COMPLETED, TIMED_OUT, CANCELLED, NOT_SENT };

    /// Takes the request out and runs its step outside the lock, so that a
    /// step may reach locks that other threads hold while they create
    /// requests (the Rtd2 client's restart after a factory reset).
    void finishOpenRequest(std::uint32_t sequenceNr, Outcome outcome, bool runStep);
    void recordOutcome(std::uint32_t sequenceNr, Outcome outcome);
    /// Runs the failure step of a request taken out (or never stored) at a
    /// stop, and records it as cancelled.
    void failStoppedRequest(std::uint32_t sequenceNr, const Request& request);
    /// New requests are stored again.
    void acceptOpenRequests();

    std::mutex dstChangeMutex;
    HORA_DT_nextDst_struct nextDstChange;  // under dstChangeMutex

    std::mutex openRequestsMutex;
    std::condition_variable requestEnded;
    std::map<std::uint32_t, Request> openRequests;
    /// Taken out of openRequests; their step is running.
    std::set<std::uint32_t> endingRequests;
    /// Outcomes of the latest ended requests, for their waiters.
    std::map<std::uint32_t, Outcome> endedRequests;
    /// Set by a stop, cleared by a reinitialize or start; under openRequestsMutex.
    bool openRequestsRefused = false;
};

}  // namespace hora
