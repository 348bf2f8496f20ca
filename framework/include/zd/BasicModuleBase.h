#pragma once
// A module without thread or queue.

#include <atomic>

#include "zd/BasicModule.h"

namespace zd {

/// `initialize`, `start`, `stop` and `shutdown` set their status and return
/// true from any status; `reinitialize` returns false.
///
/// Threading: life-cycle operations on the main thread; `getStatus` from
/// any thread.
class BasicModuleBase : public BasicModule {
public:
    bool initialize() override;
    bool reinitialize() override;
    bool shutdown() override;
    bool start() override;
    bool stop() override;
    Status getStatus() override;

    void setStatus(Status status);

private:
    std::atomic<Status> status_{Status::CREATED};
};

}  // namespace zd
