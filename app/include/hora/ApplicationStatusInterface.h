#pragma once
// Lets another module ask the main module for an internal restart.

#include "zd/TransactionId.h"

namespace hora {

class ApplicationStatusInterface {
public:
    virtual ~ApplicationStatusInterface() = default;
    /// Queues the request for the main loop and returns at once with the
    /// transaction identifier the message got. Any thread.
    virtual zd::TransactionId requestInternalRestart(zd::TransactionId id) = 0;
};

}  // namespace hora
