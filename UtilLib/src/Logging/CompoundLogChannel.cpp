#include "Logging/CompoundLogChannel.h"

#include <algorithm>
#include <exception>
#include <functional>

#include <Poco/Message.h>

#include "WaitFlag.h"

namespace Logging {

namespace {

/// Batches a holder of the lock passes: the one it found when it took the
/// lock and one more. What arrives later goes, with the lock, to a writer of
/// those records, which waits anyway until they are passed.
const int BATCH_LIMIT = 2;

}  // namespace

/// A record, or a change of the members, that a writer has published and
/// waits for; it lives on the writer's stack until `passed` is raised.
struct CompoundLogChannel::Pending {
    explicit Pending(const Poco::Message& message) : msg(&message) {}
    explicit Pending(const std::function<void()>& change) : job(&change) {}
    /// Exactly one of the two is set.
    const Poco::Message* msg = nullptr;
    const std::function<void()>* job = nullptr;
    Pending* next = nullptr;
    /// What a member, or the change, threw, thrown again to the writer.
    std::exception_ptr failure;
    /// Set before `passed` is raised when this writer, instead of finding
    /// its record passed, gets the lock with it and the records after it.
    bool handedLock = false;
    WaitFlag passed;
};

CompoundLogChannel::~CompoundLogChannel() = default;

// Changes of the members take the same way as records: they run on the
// holder of the lock, between two records, and the caller waits for them.

void CompoundLogChannel::addChannel(Poco::AutoPtr<Poco::Channel> channel) {
    const std::function<void()> change = [this, &channel] { push_back(channel); };
    Pending own(change);
    publishAndWait(own);
}

void CompoundLogChannel::removeChannel(Poco::AutoPtr<Poco::Channel> channel) {
    const std::function<void()> change = [this, &channel] {
        const auto it = std::find_if(begin(), end(), [&channel](const Poco::AutoPtr<Poco::Channel>& m) {
            return m.get() == channel.get();
        });
        if (it != end()) erase(it);
    };
    Pending own(change);
    publishAndWait(own);
}

void CompoundLogChannel::log(const Poco::Message& msg) {
    Pending own(msg);
    publishAndWait(own);
}

void CompoundLogChannel::publishAndWait(Pending& own) {
    own.next = m_published.load(std::memory_order_relaxed);
    // Either the lock is free when this thread tries it, or its holder finds
    // this record when it looks at the list after releasing the lock: the
    // holder's look is a read-modify-write of the list too, so one of the
    // two comes first and the other sees what it did. A holder that hands
    // the lock over does not release it, and the next holder looks.
    while (!m_published.compare_exchange_weak(own.next, &own, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
    }
    if (tryLock()) passAndRelease(takePublished());
    own.passed.wait();
    if (own.handedLock) {
        // This thread holds the lock now, and its record comes first.
        own.handedLock = false;
        own.passed.lower();
        passAndRelease(&own);
        own.passed.wait();
    }
    if (own.failure) std::rethrow_exception(own.failure);
}

bool CompoundLogChannel::tryLock() noexcept {
    return !m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire);
}

CompoundLogChannel::Pending* CompoundLogChannel::takePublished() noexcept {
    Pending* batch = nullptr;
    for (Pending* p = m_published.exchange(nullptr, std::memory_order_acquire); p != nullptr;) {
        Pending* const next = p->next;
        p->next = batch;
        batch = p;
        p = next;
    }
    return batch;
}

void CompoundLogChannel::passAndRelease(Pending* batch) noexcept {
    // Writers that still wait awake go on at once; those asleep are woken
    // once this thread no longer holds the lock, while the next holder
    // passes records.
    Pending* asleep = nullptr;
    const auto wakeAsleep = [&asleep] {
        while (asleep != nullptr) {
            Pending* const next = asleep->next;
            asleep->passed.raise();
            asleep = next;
        }
    };
    int batches = 0;
    for (;;) {
        if (batch == nullptr) {
            m_locked.store(false, std::memory_order_release);
            wakeAsleep();
            if (m_published.fetch_add(0, std::memory_order_acq_rel) == nullptr || !tryLock()) return;
            batch = takePublished();
            continue;
        }
        if (batches == BATCH_LIMIT) {
            // The oldest waiting writer takes the lock and the whole batch;
            // it passes its own record first, so the order is kept.
            batch->handedLock = true;
            batch->passed.raise();
            wakeAsleep();
            return;
        }
        while (batch != nullptr) {
            Pending& p = *batch;
            batch = p.next;
            try {
                if (p.job != nullptr) {
                    (*p.job)();
                } else {
                    for (Poco::AutoPtr<Poco::Channel>& member : *this) {
                        if (member) member->log(*p.msg);
                    }
                }
            } catch (...) {
                p.failure = std::current_exception();
            }
            if (!p.passed.raiseUnlessSleeping()) {
                p.next = asleep;
                asleep = &p;
            }
        }
        ++batches;
        batchPassed();
        batch = takePublished();
    }
}

}  // namespace Logging
