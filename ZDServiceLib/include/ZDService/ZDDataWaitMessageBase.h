#pragma once
// A worker message that computes one result for a waiting sender and hands
// it over: the worker runs the work, wakes the sender, and waits a bounded
// time until the sender has taken the result.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <Poco/SharedPtr.h>
#include <Poco/SynchronizedObject.h>

#include "Nubo/Util/DataWaitMessageBase.h"

namespace Nubo {
namespace ZDService {

/// How long the worker waits, after the work, for the sender to take the
/// result: `steps` waits of `step` each on the monotonic clock.
struct ResultCollectionWait {
    std::chrono::milliseconds step{100};
    int steps{100};
};

namespace detail {

/// Runs `work`; an exception it throws is logged and goes no further.
void runWork(const std::function<void()>& work);
/// The worker's bounded wait until `collected` holds; `lock` holds the
/// message's mutex and is released while waiting. A wait that reaches its
/// last step ends with the warning that the result was not collected, also
/// when it is collected during that step.
void awaitCollection(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const bool& collected,
                     const ResultCollectionWait& wait);

}  // namespace detail

/// The sender creates the message with a wait object and its failure result,
/// keeps its own reference (`Poco::AutoPtr`), queues it, waits on the wait
/// object and then calls `getResult`. The sender is woken in every case:
/// after the work, also when the work threw (the result is then the failure
/// result), and by the base's `destroyData` when the worker drops the
/// message unrun because its queue closed (by the base's `releaseSender`
/// already when the queue closes). Since the sender holds a
/// reference, `getResult` stays safe however late it comes.
///
/// Thread safety: `processData` runs on the worker; `getResult` on the
/// sender. The worker holds the message's mutex from the start of the work
/// until it waits for the collection, so the sender reads a finished result.
template <class T>
class ZDDataWaitMessageBase : public Util::DataWaitMessageBase {
public:
    ZDDataWaitMessageBase(const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject, T initial,
                          ResultCollectionWait wait = ResultCollectionWait())
        : DataWaitMessageBase(waitObject), m_result(initial), m_wait(wait) {}

    /// On the worker: the work, the sender's wake-up, the wait for the
    /// collection.
    void processData() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        detail::runWork([this] { m_result = processDataWithReturn(); });
        if (!getWaitObject().isNull()) getWaitObject()->notify();
        detail::awaitCollection(lock, m_changed, m_collected, m_wait);
    }

    /// The message's work, on the worker thread.
    virtual T processDataWithReturn() = 0;

    /// Before the message is queued: how long the worker waits for the
    /// collection.
    void setCollectionWait(const ResultCollectionWait& wait) { m_wait = wait; }

    /// On the sender, once woken: copies the result to `out`.
    void getResult(T& out) {
        std::lock_guard<std::mutex> lock(m_mutex);
        out = m_result;
        m_collected = true;
        m_changed.notify_one();
    }

protected:
    ~ZDDataWaitMessageBase() override = default;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_collected = false;
    T m_result;
    ResultCollectionWait m_wait;
};

}  // namespace ZDService
}  // namespace Nubo
