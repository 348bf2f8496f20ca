#pragma once
// Offers the core's times and time settings as the SOME/IP service Time.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "hora/CoreMessageTypes.h"
#include "hora/ServiceTimePublishEvent.h"
#include "hora/TimeServiceSomeIPModuleInterface.h"
#include "krg/services/time/skeleton/TimeSkeleton.h"
#include "zd/RunnableModule.h"

namespace hora {

/// A module with its own thread and queue (logger context "TIME"). The core
/// publishes on its thread; the module queues the publication and writes
/// the fields `times` and `timeSettings` on its own thread. Set requests of
/// the service's clients arrive on the runtime's request threads and go to
/// the core's synchronized entry as requests of origin SOMEIP.
///
/// A client's set of `times` cannot publish a time of its own: only the
/// customer time reaches the core, and every other element of the answer
/// (which becomes the field's value) is the element of that type the module
/// published last, or is left out when none was published.
///
/// Threading: set-up and life cycle on the main thread; publications from
/// the core thread; set handlers on request threads while offered. Always
/// owned by a shared pointer.
class TimeServiceSomeIPModuleImpl
    : public zd::RunnableModule<TimeServiceSomeIPModuleInterface, MessageTypeServiceTimeOutput>,
      public std::enable_shared_from_this<TimeServiceSomeIPModuleImpl> {
public:
    /// `updatePause`: the rest after each field update, which bounds the
    /// rate of notifications the module sends.
    explicit TimeServiceSomeIPModuleImpl(std::chrono::milliseconds updatePause = std::chrono::milliseconds(10));
    ~TimeServiceSomeIPModuleImpl() override;

    std::shared_ptr<TimeOutInterface> getTimeOutInterface() override;
    void setTimeInInterface(std::weak_ptr<TimeInInterface> timeIn) override;
    void setTransactionIdGenerator(std::shared_ptr<zd::TransactionIdGenerator> generator) override;
    void setStateManager(std::shared_ptr<StateManagerInterface> stateManager) override;

    // TimeOutInterface: core thread; queue and return.
    void publishTimes(std::vector<HORA_DT_time_struct> times, HORA_DT_standbyTime_struct standby,
                      HORA_DT_vehicleOffTime_struct vehicleOff) override;
    void publishTimeSettings(HORA_DT_timeSettings_struct settings) override;
    InputInterfaceType getInputInterfaceType() override { return InputInterfaceType::SOMEIP; }

protected:
    bool checkRequiredInterfaces() override;
    bool customInitialize() override;
    bool customStart() override;
    bool customStop() override;
    bool processMessage(zd::Message<MessageTypeServiceTimeOutput>& message) override;

    void offerService();
    void processPublishTimes(ServiceTimePublishEvent& event);
    void processPublishTimeSettings(ServiceTimePublishEvent& event);

    using TimesList = krg::services::time::Time::times::value_type;
    using SettingsList = krg::services::time::Time::timeSettings::value_type;
    eb::com::Future<TimesList> setTimes(const TimesList& requested);
    eb::com::Future<SettingsList> setTimeSettings(const SettingsList& requested);

private:
    /// The answer to a set of `times`; throws what the core throws.
    TimesList answerTimes(TimeInInterface& core, const TimesList& requested);

    const std::chrono::milliseconds updatePause;
    krg::services::time::skeleton::TimeSkeleton skeleton;
    std::weak_ptr<TimeInInterface> timeInInterface;
    std::shared_ptr<StateManagerInterface> stateManager;
    std::mutex publishedMutex;
    TimesList publishedTimes;  // the last value of `times` published from the core
};

}  // namespace hora
