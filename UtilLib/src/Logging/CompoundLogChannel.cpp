#include "Logging/CompoundLogChannel.h"

#include <algorithm>
#include <exception>

#include <Poco/Message.h>

#include "WaitFlag.h"

namespace Logging {

/// A record a writer has published and waits for; it lives on the writer's
/// stack until `passed` is raised.
struct CompoundLogChannel::Pending {
    explicit Pending(const Poco::Message& message) : msg(message) {}
    const Poco::Message& msg;
    Pending* next = nullptr;
    /// What a member threw, thrown again to the writer.
    std::exception_ptr failure;
    WaitFlag passed;
};

CompoundLogChannel::~CompoundLogChannel() = default;

// Every holder of the lock releases it through `passPublishedAndRelease`:
// writers that published meanwhile found the lock taken and wait.

void CompoundLogChannel::addChannel(Poco::AutoPtr<Poco::Channel> channel) {
    m_mutex.lock();
    try {
        push_back(channel);
    } catch (...) {
        passPublishedAndRelease();
        throw;
    }
    passPublishedAndRelease();
}

void CompoundLogChannel::removeChannel(Poco::AutoPtr<Poco::Channel> channel) {
    m_mutex.lock();
    const auto it = std::find_if(begin(), end(), [&channel](const Poco::AutoPtr<Poco::Channel>& m) {
        return m.get() == channel.get();
    });
    if (it != end()) erase(it);
    passPublishedAndRelease();
}

void CompoundLogChannel::log(const Poco::Message& msg) {
    Pending own(msg);
    own.next = m_published.load(std::memory_order_relaxed);
    // Either the lock is free when this thread tries it, or its holder finds
    // this record when it looks at the list after releasing the lock: the
    // holder's look is a read-modify-write of the list too, so one of the
    // two comes first and the other sees what it did.
    while (!m_published.compare_exchange_weak(own.next, &own, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
    }
    if (m_mutex.tryLock()) passPublishedAndRelease();
    own.passed.wait();
    if (own.failure) std::rethrow_exception(own.failure);
}

void CompoundLogChannel::passPublishedAndRelease() noexcept {
    for (;;) {
        // Taken all at once, then put in the order of publishing.
        Pending* batch = nullptr;
        for (Pending* p = m_published.exchange(nullptr, std::memory_order_acquire); p != nullptr;) {
            Pending* const next = p->next;
            p->next = batch;
            batch = p;
            p = next;
        }
        // Writers that still wait awake go on at once; those asleep are woken
        // once the lock is released, while the next holder passes records.
        Pending* asleep = nullptr;
        while (batch != nullptr) {
            Pending& p = *batch;
            batch = p.next;
            try {
                for (Poco::AutoPtr<Poco::Channel>& member : *this) {
                    if (member) member->log(p.msg);
                }
            } catch (...) {
                p.failure = std::current_exception();
            }
            if (!p.passed.raiseUnlessSleeping()) {
                p.next = asleep;
                asleep = &p;
            }
        }
        m_mutex.unlock();
        while (asleep != nullptr) {
            Pending* const next = asleep->next;
            asleep->passed.raise();
            asleep = next;
        }
        if (m_published.fetch_add(0, std::memory_order_acq_rel) == nullptr || !m_mutex.tryLock()) return;
    }
}

}  // namespace Logging
