#pragma once
// The application's side of state management: component-state requests come
// in, the application's confirmations go out.

#include <cstdint>
#include <string>

#include "ara/stm/component_client.h"
#include "zd/ComponentClientReturnType.h"
#include "zd/log/HasLogger.h"

namespace zd {

class ComponentClientBase : public log::HasLogger {
public:
    /// Component states as the application sees them.
    static constexpr unsigned char COMPONENT_STATE_ON = 0;
    static constexpr unsigned char COMPONENT_STATE_PREPARE_SHUTDOWN = 1;
    static constexpr unsigned char COMPONENT_STATE_UNKNOWN = 255;

    ~ComponentClientBase() override = default;

    /// Answers the request `sequenceNumber` once the application handled it.
    virtual void confirmComponentState(unsigned int sequenceNumber, unsigned char componentState,
                                       ComponentClientReturnType returnType) = 0;
    /// Entry point of state management's requests (on a platform thread).
    virtual void componentStateCallback(const ara::stm::ComponentClient& client, unsigned int sequenceNumber,
                                        const std::string& componentState) = 0;
    virtual unsigned char mapFromComponentState(const std::string& componentState) = 0;
    virtual std::string mapToComponentState(unsigned char componentState) = 0;
    virtual ara::stm::ComponentClientReturnType mapToComponentClientReturnType(
        const ComponentClientReturnType& returnType) = 0;
};

}  // namespace zd
