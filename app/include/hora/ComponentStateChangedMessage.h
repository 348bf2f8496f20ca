#pragma once
// A component-state request of state management on its way to the main loop.

#include <cstdint>

#include "hora/MessageTypeMain.h"
#include "zd/Message.h"

namespace hora {

class ComponentStateChangedMessage : public zd::Message<MessageTypeMain> {
public:
    /// `componentState`: 0 kOn, 1 kPrepSD, 255 any other state.
    ComponentStateChangedMessage(std::uint32_t sequenceNumber, std::uint8_t componentState);

    /// Message(type=COMPONENT_STATE_CHANGE_REQUEST id=<id> seqNmbr=<n> compState=<state>)
    void print(zd::log::LogStream& stream) const override;

    std::uint32_t getSequenceNumber() const { return sequenceNumber_; }
    std::uint8_t getComponentState() const { return componentState_; }

private:
    std::uint32_t sequenceNumber_;
    std::uint8_t componentState_;
};

}  // namespace hora
