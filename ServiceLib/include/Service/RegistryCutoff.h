#pragma once
// The moment by which exchanges with the service registry must end, which
// the owner of those exchanges can bring forward from another thread.

#include <atomic>
#include <chrono>
#include <memory>

namespace Nubo {
namespace Service {

/// Until `cutAfter` is called, exchanges are bound only by their own
/// time-outs; afterwards every exchange that uses this cut-off, the one in
/// progress as well as later ones, ends as a failure once it passes. A stop
/// thus waits for a registry that trickles or withholds its answers no
/// longer than it chose.
///
/// Threading: any thread (internally synchronised).
class RegistryCutoff {
public:
    using Clock = std::chrono::steady_clock;

    RegistryCutoff() = default;
    /// Also passed when `outer` (may be null) is: a part with a stop of its
    /// own inside an owner's.
    explicit RegistryCutoff(std::shared_ptr<const RegistryCutoff> outer);

    RegistryCutoff(const RegistryCutoff&) = delete;
    RegistryCutoff& operator=(const RegistryCutoff&) = delete;

    /// Sets the cut-off `grace` from now, unless an earlier one is set.
    void cutAfter(Clock::duration grace);
    /// The cut-off: Clock::time_point::max() while none is set.
    Clock::time_point at() const;

private:
    std::shared_ptr<const RegistryCutoff> m_outer;
    std::atomic<Clock::rep> m_at{Clock::time_point::max().time_since_epoch().count()};
};

}  // namespace Service
}  // namespace Nubo
