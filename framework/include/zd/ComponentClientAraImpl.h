#pragma once
// Component client on the platform's state management.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ara/stm/component_client.h"
#include "zd/ComponentClientBase.h"

namespace zd {

/// Registers the component at construction and stays registered until
/// destroyed. Each request reaches the application's callback as
/// (sequence number, 0 "kOn" / 1 "kPrepSD" / 255 any other text); the
/// application answers each with one confirmComponentState.
///
/// Threading: componentStateCallback runs on state management's thread and
/// only hands the request to the application's callback, which must not
/// block. confirmComponentState is called on the application's thread.
class ComponentClientAraImpl : public ComponentClientBase {
public:
    using Callback = std::function<void(unsigned int sequenceNumber, unsigned char componentState)>;

    /// `callback` must not be empty. The logger is set afterwards; requests
    /// arriving before that are handled without log records.
    ComponentClientAraImpl(std::string componentName, Callback callback);
    /// Deregisters the component; waits for a request being delivered.
    ~ComponentClientAraImpl() override;

    /// May be called while state management already delivers requests.
    void setLogger(std::shared_ptr<log::LoggerBase> logger) override;

    void confirmComponentState(unsigned int sequenceNumber, unsigned char componentState,
                               ComponentClientReturnType returnType) override;
    void componentStateCallback(const ara::stm::ComponentClient& client, unsigned int sequenceNumber,
                                const std::string& componentState) override;
    /// "kOn" 0, "kPrepSD" 1, any other text (case-sensitive) 255.
    unsigned char mapFromComponentState(const std::string& componentState) override;
    /// 0 "kOn", 1 "kPrepSD", any other value "Unknown".
    std::string mapToComponentState(unsigned char componentState) override;
    /// kSuccess 0, kGeneralError 1, kInvalid and any larger value 3.
    ara::stm::ComponentClientReturnType mapToComponentClientReturnType(
        const ComponentClientReturnType& returnType) override;

private:
    /// The logger for one record, or empty when debug records are off.
    std::shared_ptr<log::LoggerBase> debugLogger();

    std::mutex loggerMutex_;
    std::shared_ptr<log::LoggerBase> logger_;
    Callback callback_;
    std::unique_ptr<ara::stm::ComponentClient> client_;
};

}  // namespace zd
