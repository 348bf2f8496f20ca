#pragma once
// A process signal on its way to the main loop.

#include "hora/MessageTypeMain.h"
#include "zd/Message.h"
#include "zd/Signal.h"

namespace hora {

class SignalReceivedMessage : public zd::Message<MessageTypeMain> {
public:
    explicit SignalReceivedMessage(zd::Signal signal);

    /// Message(type=SIGNAL_RECEIVED id=<id> signal=<name> (<number>))
    void print(zd::log::LogStream& stream) const override;

    zd::Signal getSignal() const { return signal_; }

private:
    zd::Signal signal_;
};

}  // namespace hora
