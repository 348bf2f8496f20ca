#pragma once
// How the process's signal handling reaches the main module.

#include "zd/Signal.h"
#include "zd/TransactionId.h"

namespace hora {

class SignalInterface {
public:
    virtual ~SignalInterface() = default;
    /// Queues `signal` for the main loop and returns at once with the
    /// transaction identifier the message got. Any thread.
    virtual zd::TransactionId receivedSignal(zd::TransactionId id, zd::Signal signal) = 0;
};

}  // namespace hora
