#include "WaitFlag.h"

#include <sched.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Logging {

namespace {

static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex is a plain int");

/// How often a waiter checks the flag before it sleeps: a pause takes some
/// 20 ns, so about the time a record takes to pass. Sleeping and being woken
/// are system calls, which cost more than that; checking longer takes cores
/// from the threads that have work when many wait (measured on the running
/// service at 10 and 100 connections).
const int CHECK_LIMIT = 250;
/// How often it then lets other threads run before it sleeps: when there are
/// more threads than cores, the one that passes the records may be among the
/// threads waiting for a core.
const int YIELD_LIMIT = 5;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int* word(std::atomic<int>* state) { return reinterpret_cast<int*>(state); }

}  // namespace

void WaitFlag::wait() noexcept {
    for (int check = 0; check < CHECK_LIMIT; ++check) {
        if (m_state.load(std::memory_order_acquire) == RAISED) return;
        relax();
    }
    for (int yield = 0; yield < YIELD_LIMIT; ++yield) {
        if (m_state.load(std::memory_order_acquire) == RAISED) return;
        sched_yield();
    }
    int expected = LOWERED;
    if (!m_state.compare_exchange_strong(expected, SLEEPING, std::memory_order_acquire)) return;
    // Returns at once when the flag is no longer SLEEPING; a wake-up meant
    // for an earlier flag at the same address only makes it check again.
    while (m_state.load(std::memory_order_acquire) != RAISED) {
        syscall(SYS_futex, word(&m_state), FUTEX_WAIT_PRIVATE, SLEEPING, nullptr, nullptr, 0);
    }
}

bool WaitFlag::raiseUnlessSleeping() noexcept {
    int expected = LOWERED;
    return m_state.compare_exchange_strong(expected, RAISED, std::memory_order_release,
                                           std::memory_order_relaxed);
}

void WaitFlag::raise() noexcept {
    int* const address = word(&m_state);
    if (m_state.exchange(RAISED, std::memory_order_acq_rel) == SLEEPING) {
        // Only the address is used: waking a flag that is gone wakes nobody,
        // or makes a later waiter at that address check its flag again.
        syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

void WaitFlag::lower() noexcept { m_state.store(LOWERED, std::memory_order_relaxed); }

}  // namespace Logging
