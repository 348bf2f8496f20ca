#pragma once
// A flag that one thread raises once and another thread waits for.

#include <atomic>

namespace Logging {

/// The waiter first checks the flag for a short while, then sleeps on it.
/// Raising costs a system call only when the waiter sleeps.
class WaitFlag {
public:
    /// Returns once the flag is raised; what the raiser wrote before raising
    /// is then visible to the caller.
    void wait() noexcept;
    /// Raises the flag unless the waiter sleeps; false when it sleeps (then
    /// `raise` wakes it). Once raised, the waiter may return and free the
    /// flag at once, so the caller must not touch the flag again.
    bool raiseUnlessSleeping() noexcept;
    /// Raises the flag and wakes the waiter if it sleeps.
    void raise() noexcept;
    /// Lowers the flag again after `wait` returned, to wait for a second
    /// raise; only the waiter calls it, while no one else may raise.
    void lower() noexcept;

private:
    enum : int { LOWERED, SLEEPING, RAISED };
    std::atomic<int> m_state{LOWERED};
};

}  // namespace Logging
