#pragma once
// Application state reports through the platform's execution client.

#include "ara/exec/application_client.h"
#include "zd/ApplicationStateControllerBase.h"

namespace zd {

/// Stateless: each report uses a client of its own.
///
/// Threading: any thread.
class ApplicationStateControllerAraImpl : public ApplicationStateControllerBase {
public:
    /// INITIALIZING is not reported and gives true. Any other state gives true
    /// when the platform answered 0; false for another answer or an exception
    /// (which is swallowed).
    bool reportApplicationState(ApplicationState state) override;

    /// SHUTTINGDOWN is the platform's terminating state; every other value running.
    ara::exec::ApplicationState mapApplicationStateToAra(ApplicationState state) const;
};

}  // namespace zd
