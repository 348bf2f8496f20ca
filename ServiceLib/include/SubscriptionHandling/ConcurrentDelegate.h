#pragma once
// A delegate of a member function whose calls may overlap.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <Poco/AbstractDelegate.h>

namespace Nubo {
namespace Service {

/// Poco's `Delegate` holds a mutex of its own for the whole call into its
/// receiver, so the calls of one delegate run one at a time. The
/// subscription manager's events are raised on the WebSocket worker and on
/// the database worker, and the admission check waits for the database
/// worker when it runs on another thread: with Poco's delegate the
/// database worker's own admission (an automatic subscription) then waits
/// for that mutex, and neither goes on. This delegate lets calls overlap.
/// Removing it (`disable`) still waits for the calls under way on other
/// threads, so no call of the receiver runs once its removal returned; a
/// receiver may remove its own delegate from within the call.
template <class TObj, class TArgs>
class ConcurrentDelegate : public Poco::AbstractDelegate<TArgs> {
public:
    using NotifyMethod = void (TObj::*)(TArgs&);

    ConcurrentDelegate(TObj* receiver, NotifyMethod method)
        : m_key(receiver), m_receiver(receiver), m_method(method) {}
    ConcurrentDelegate(const ConcurrentDelegate& other)
        : Poco::AbstractDelegate<TArgs>(other), m_key(other.m_key), m_receiver(other.receiver()),
          m_method(other.m_method) {}
    ConcurrentDelegate& operator=(const ConcurrentDelegate&) = delete;

    bool notify(const void*, TArgs& arguments) override {
        TObj* receiver = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_receiver == nullptr) return false;
            receiver = m_receiver;
            m_callers.push_back(std::this_thread::get_id());
        }
        struct Leave {
            ConcurrentDelegate& delegate;
            ~Leave() { delegate.leave(); }
        } leave{*this};
        (receiver->*m_method)(arguments);
        return true;
    }

    bool equals(const Poco::AbstractDelegate<TArgs>& other) const override {
        const auto* that = dynamic_cast<const ConcurrentDelegate*>(other.unwrap());
        return that != nullptr && that->m_key == m_key && that->m_method == m_method;
    }

    Poco::AbstractDelegate<TArgs>* clone() const override { return new ConcurrentDelegate(*this); }

    void disable() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
        const std::thread::id self = std::this_thread::get_id();
        m_idle.wait(lock, [this, self] {
            return std::all_of(m_callers.begin(), m_callers.end(),
                               [self](const std::thread::id& caller) { return caller == self; });
        });
    }

private:
    TObj* receiver() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_receiver;
    }

    void leave() {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_callers.begin(), m_callers.end(), std::this_thread::get_id());
        if (it != m_callers.end()) m_callers.erase(it);
        m_idle.notify_all();
    }

    // What `equals` compares: the receiver stays the same once disabled.
    TObj* const m_key;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    TObj* m_receiver;
    const NotifyMethod m_method;
    // One entry for each call under way, by the thread that makes it.
    std::vector<std::thread::id> m_callers;
};

template <class TObj, class TArgs>
ConcurrentDelegate<TObj, TArgs> concurrentDelegate(TObj* receiver, void (TObj::*method)(TArgs&)) {
    return ConcurrentDelegate<TObj, TArgs>(receiver, method);
}

}  // namespace Service
}  // namespace Nubo
