#pragma once
// State management: a component registers for component-state requests and
// confirms each one it has handled.
//
// Threading: the handler runs on a thread of state management, one request
// at a time per client. ConfirmComponentState may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ara {
namespace stm {

/// The component's answer to a state request. (2 is not an answer a
/// component gives.)
enum class ComponentClientReturnType : std::uint8_t {
    kSuccess = 0,
    kGeneralError = 1,
    kInvalid = 3,
};

class ComponentClient;

/// Called for each state request: the client, the request's sequence number
/// and the requested state text.
using ComponentStateHandler =
    std::function<void(const ComponentClient& client, unsigned int sequenceNumber, const std::string& componentState)>;

class ComponentClient {
public:
    /// Deregisters the component. Waits for a handler call in progress, so it
    /// must not be destroyed from inside its own handler.
    ~ComponentClient();
    ComponentClient(const ComponentClient&) = delete;
    ComponentClient& operator=(const ComponentClient&) = delete;

    const std::string& ComponentName() const;

    /// Tells state management that the request `sequenceNumber` for
    /// `componentState` was handled with `result`. Returns kSuccess when the
    /// confirmation was taken.
    ComponentClientReturnType ConfirmComponentState(unsigned int sequenceNumber, const std::string& componentState,
                                                    ComponentClientReturnType result) const;

    struct Impl;

private:
    explicit ComponentClient(std::unique_ptr<Impl> impl);
    friend std::unique_ptr<ComponentClient> createComponentClient(const std::string&, ComponentStateHandler);

    std::unique_ptr<Impl> impl_;
};

/// Registers `componentName`. State management then sends its first request
/// ("kOn", sequence number 1) to `handler`, as for a starting component.
std::unique_ptr<ComponentClient> createComponentClient(const std::string& componentName,
                                                       ComponentStateHandler handler);

}  // namespace stm
}  // namespace ara
