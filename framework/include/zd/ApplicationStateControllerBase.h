#pragma once
// Reports the application's state to the platform's execution management.

#include "zd/ApplicationState.h"

namespace zd {

class ApplicationStateControllerBase {
public:
    virtual ~ApplicationStateControllerBase() = default;

    /// True when the platform accepted the report.
    virtual bool reportApplicationState(ApplicationState state) = 0;
};

}  // namespace zd
