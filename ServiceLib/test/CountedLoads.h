#pragma once
// Data sources for tests of when subscriptions load: loads counted, held in
// the middle or made to throw; and loads handed to where the data live,
// which wait there until the test runs them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SubscriptionHandling/SubscriptionManager.h"
#include "SubscriptionTestSupport.h"

namespace service_testing {

/// The value these tests change: "v" of a frame's data.
inline int valueOf(const Poco::JSON::Object::Ptr& frame) { return frame->getObject("data")->getValue<int>("v"); }

/// `element`'s data in `source` become {"v": value}, and `manager` is told
/// of the change as a write of the element would tell it.
inline void changeValue(Nubo::Service::SubscriptionManager& manager, FakeDataSource& source, const std::string& element,
                        int value) {
    const std::string data = "{\"v\":" + std::to_string(value) + "}";
    source.set(element, data);
    manager.checkSubscriptions(Nubo::Command::HttpRequest::POST, Nubo::Command::RequestBase(Nubo::Command::UrlPath(element)),
                               parseObject(data).get());
}

/// Loads from the scripted source, counted; on demand a load throws, or
/// fills its frame and then waits until it is let go (a load caught in the
/// middle, on whatever thread made it).
class CountedLoads : public Nubo::Service::ISubscriptionDataSource {
public:
    explicit CountedLoads(FakeDataSource& source) : m_source(source) {}

    bool fetchData(const Nubo::Service::SubscriptionRequest& subscription, WebSocketResponseObject& frame) const override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_started;
        if (std::this_thread::get_id() == m_owner) ++m_startedHere;
        if (m_throwing) throw Poco::IllegalStateException("load failed");
        lock.unlock();
        const bool filled = m_source.fetchData(subscription, frame);
        lock.lock();
        if (m_holdNext) {
            m_holdNext = false;
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_letGo; });
            m_holding = false;
            m_letGo = false;
        }
        ++m_finished;
        m_changed.notify_all();
        return filled;
    }

    int started() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }
    /// Those made on the thread that made this source: the test's, which
    /// reports the changes.
    int startedHere() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_startedHere;
    }
    void throwing(bool on) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_throwing = on;
    }
    /// The next load is held once it has filled its frame.
    void holdNext() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdNext = true;
    }
    /// Waits until a load is held; false after 5 s.
    bool held() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_holding; });
    }
    /// Lets the held load go and waits until it has returned.
    bool letGo() {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int finished = m_finished;
        m_letGo = true;
        m_changed.notify_all();
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_finished > finished; });
    }

private:
    FakeDataSource& m_source;
    const std::thread::id m_owner = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_started = 0;
    mutable int m_startedHere = 0;
    mutable int m_finished = 0;
    bool m_throwing = false;
    mutable bool m_holdNext = false;
    mutable bool m_holding = false;
    mutable bool m_letGo = false;
};

/// Loads as above, handed to where the data live: each piece waits there
/// until the test runs it, or drops it, on whatever thread it likes.
class HandedOverLoads : public CountedLoads {
public:
    using CountedLoads::CountedLoads;

    void runWhereDataLive(Work work) const override {
        std::lock_guard<std::mutex> lock(m_pieceMutex);
        m_pieces.push_back(std::move(work));
        ++m_handedOver;
        m_handed.notify_all();
    }
    /// Waits until `count` pieces have been handed over in all; false after
    /// 5 s.
    bool handedOver(int count) const {
        std::unique_lock<std::mutex> lock(m_pieceMutex);
        return m_handed.wait_for(lock, std::chrono::seconds(5), [&] { return m_handedOver >= count; });
    }
    int handedOverSoFar() const {
        std::lock_guard<std::mutex> lock(m_pieceMutex);
        return m_handedOver;
    }
    /// Runs the oldest waiting piece (`runs`: as it would run where the data
    /// live, else told it never will), and, as the thread that owns the data
    /// does, logs what it throws; false when none waits.
    bool runNext(bool runs = true) {
        Work work;
        {
            std::lock_guard<std::mutex> lock(m_pieceMutex);
            if (m_pieces.empty()) return false;
            work = std::move(m_pieces.front());
            m_pieces.erase(m_pieces.begin());
        }
        try {
            work(runs);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "a piece threw: " << e.what();
        }
        return true;
    }

private:
    mutable std::mutex m_pieceMutex;
    mutable std::condition_variable m_handed;
    mutable std::vector<Work> m_pieces;
    mutable int m_handedOver = 0;
};

/// Runs the next piece; true when the subscription sent a frame meanwhile
/// (on the running thread: the updater sends nothing while it loads).
inline bool sentWhileRunning(HandedOverLoads& handed, const SubscriptionObject& s, bool runs = true) {
    const Poco::Clock before;
    return handed.runNext(runs) && s.getLastUpdate().raw() >= before.raw();
}

}  // namespace service_testing
