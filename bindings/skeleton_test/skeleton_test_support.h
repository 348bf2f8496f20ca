/*
 * Sets up each test with its own runtime and a TimeSkeleton, and acts as a consumer of the Time
 * instance that uses a raw Client_port instead of a generated proxy. Requests are sent as
 * serialized payload bytes through call_async or call, and their answers come back as Answer
 * values. Event payloads are collected by Subscription objects, which hold them under a mutex and
 * wake waiters. TearDown destroys things in a fixed order: skeleton, then runtime, then
 * subscriptions. The subscriptions go last because the runtime holds their addresses until its
 * threads are joined.
 */
#pragma once
// Fixture helpers of the skeleton tests: a runtime per test, a raw consumer of
// the Time service (method calls and event subscriptions on payload bytes),
// and codec helpers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ac/com/cpp_binding/proxy/Client_port.h"
#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing_sync.h"
#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "eb/com/Future.h"
#include "krg/services/time/skeleton/TimeSkeleton.h"

namespace skeltest {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;

using Bytes = std::vector<std::uint8_t>;
using Times = std::vector<krg::services::time::datatypes::DT_times_struct>;
using Settings = std::vector<krg::services::time::datatypes::DT_timeSettings_struct>;
using krg::services::time::skeleton::TimeSkeleton;

// These are the same strings as Time::service_name and Time::instance_specifier.
constexpr const char* kService = "krg::services::time::Time";
constexpr const char* kInstance = "Time_ProvidedSomeipServiceInstance";

// Element indexes of the Time service.
constexpr std::uint16_t kGetSettings = 0;
// Method indexes copy the Get and Set indexes in Time.h, while event indexes are a separate
// numbering that also starts at 0, so kGetSettings and kSettingsEvent are both 0.
constexpr std::uint16_t kSetSettings = 1;
constexpr std::uint16_t kGetTimes = 2;
constexpr std::uint16_t kSetTimes = 3;
constexpr std::uint16_t kSettingsEvent = 0;
constexpr std::uint16_t kTimesEvent = 1;

// This is the upper bound for every blocking wait here, in Subscription::wait_for and in call.
constexpr std::chrono::seconds kWait{5};

// Serializes a whole vector, because each field value is a vector; the bytes go straight into a
// request payload.
template <class T>
Bytes encode(const std::vector<T>& sample) {
    Bytes out;
    ac::com::someip::serialization::Serializer(out).serialize(sample);
    return out;
}

template <class T>
std::vector<T> decode(const Bytes& bytes) {
    std::vector<T> sample;
    ac::com::someip::serialization::Deserializer(bytes).deserialize(sample);
    return sample;
}

// Builds a one-element Times with type 1, the given unixTime and a fixed date text; every other
// member is left absent.
inline Times times_of(std::uint64_t unix_time) {
    krg::services::time::datatypes::DT_times_struct t;
    t.type = krg::services::time::datatypes::DT_Time_times_type{1};
    t.unixTime = unix_time;
    t.date = "2026-12-14";
    return {t};
}

// Builds a one-element Settings whose offset is given in minutes, with dstActive false and no id
// or timeMode.
inline Settings settings_of(std::int32_t offset) {
    krg::services::time::datatypes::DT_timeSettings_struct s;
    s.timeZoneOffset = offset;
    s.dstActive = false;
    return {s};
}

// Returns a future whose promise already holds `error` before the future is handed out.
template <class T>
eb::com::Future<T> failed_future(std::exception_ptr error) {
    eb::com::Promise<T> promise;
    auto future = promise.get_future();
    promise.set_exception(error);
    return future;
}


/// The answer of one call: none when the call was dropped.
struct Answer {
    // Stays all default (false, 0, empty) when the callback never ran, and also when call timed
    // out.
    bool answered = false;
    std::uint8_t code = 0;
    Bytes payload;
};

/// Receives the payloads of one event of the Time instance. Must outlive
/// the runtime's threads (the runtime keeps its address).
class Subscription {
public:
    // m_event is declared before m_ptr, so it exists when m_ptr copies it. The runtime is given
    // the addresses of m_ptr and m_subscriber, which is why each Subscription is kept behind a
    // unique_ptr.
    Subscription(std::shared_ptr<ac::com::cpp_binding::proxy::Client_port> port, std::uint16_t event_index)
        : m_event(std::make_shared<Event>(*this, event_index, port)), m_ptr(m_event) {
        port->register_event(event_index, &m_ptr);
        m_event->internal_subscribe(&m_subscriber, true);
    }

    /// Waits until `count` payloads arrived; returns them.
    std::vector<Bytes> wait_for(std::size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, kWait, [&] { return m_samples.size() >= count; });
        return m_samples;
    }
    // Returns a copy taken under the lock, without waiting.
    std::vector<Bytes> samples() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }

private:
    // Runs on a runtime thread and passes each payload's bytes to the owner's add().
    class Event : public ac::com::cpp_binding::proxy::Event_base {
    public:
        Event(Subscription& owner, std::uint16_t index,
              std::shared_ptr<ac::com::cpp_binding::proxy::Client_port> port)
            : Event_base(index, {kService, kInstance}, std::move(port)), m_owner(owner) {}
        void event_updated(eb::com::runtime::Serialized_payload payload) override { m_owner.add(payload.bytes()); }

    private:
        Subscription& m_owner;
    };
    // Each lock() gives the runtime shared ownership of the same Event.
    class Ptr : public ac::com::cpp_binding::proxy::Event_ptr_base {
    public:
        explicit Ptr(std::shared_ptr<Event> event) : m_event(std::move(event)) {}
        ac::com::Guarded_ptr<ac::com::cpp_binding::proxy::Event_base> lock() override {
            return ac::com::Guarded_ptr<ac::com::cpp_binding::proxy::Event_base>(m_event, nullptr);
        }

    private:
        std::shared_ptr<Event> m_event;
    };
    // Both notices are ignored, because the samples themselves arrive through
    // Event::event_updated.
    class Subscriber : public ac::com::cpp_binding::proxy::Event_subscriber {
    public:
        void on_subscription_state_change(ac::com::cpp_binding::Subscription_state) override {}
        void on_event_sample() override {}
    };

    // notify_all wakes every wait_for so that each one rechecks its count.
    void add(Bytes bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.push_back(std::move(bytes));
        m_cv.notify_all();
    }

    std::shared_ptr<Event> m_event;
    Ptr m_ptr;
    Subscriber m_subscriber;
    // Declared mutable so that samples() can lock it while being const.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Bytes> m_samples;
};

/// A runtime per test, the skeleton, and a consumer of the Time instance.
class Skeleton_test : public ::testing::Test {
protected:
    void SetUp() override { m_runtime = std::make_unique<ac::com::runtime::Component_singleton>(false, ""); }

    void TearDown() override {
        skeleton.reset();
        m_runtime.reset();  // joins the runtime's threads
        m_subscriptions.clear();
    }

    // Replaces any earlier skeleton and uses event processing mode; the result is not yet offered.
    TimeSkeleton& make_skeleton() {
        skeleton = std::make_unique<TimeSkeleton>(eb::com::runtime::Instance_id(kInstance),
                                                  ac::com::cpp_binding::Method_call_processing_mode::event);
        return *skeleton;
    }

    /// First values and set handlers that accept what they are given.
    void prepare(const Settings& settings = {}, const Times& times = {}) {
        skeleton->timeSettings.update(settings);
        skeleton->times.update(times);
        skeleton->times.register_set_handler([](const Times& v) { return eb::com::make_ready_future(v); });
        skeleton->timeSettings.register_set_handler([](const Settings& v) { return eb::com::make_ready_future(v); });
    }

    // Follows the order the skeleton needs: construct, give first values, register set handlers,
    // then offer.
    void offer(const Settings& settings = {}, const Times& times = {}) {
        make_skeleton();
        prepare(settings, times);
        skeleton->offer_service();
    }

    // Looks the port up again on every call instead of caching it.
    std::shared_ptr<ac::com::cpp_binding::proxy::Client_port> port() {
        return ac::com::runtime::Component_singleton::client_port(eb::com::runtime::Service_handle(kService, kInstance));
    }

    // Reads the state once without waiting, so callers poll it, for example with eventually.
    bool service_offered() { return port()->service_state() == ac::com::cpp_binding::proxy::Client_port::kAvailable; }

    // The unique_ptr keeps the Subscription's address fixed while the vector grows.
    Subscription& subscribe(std::uint16_t event_index) {
        m_subscriptions.push_back(std::make_unique<Subscription>(port(), event_index));
        return *m_subscriptions.back();
    }

    /// Subscribes to an event of the offered instance and waits for the
    /// field's current value, which a new subscriber receives first.
    Subscription& subscribe_offered(std::uint16_t event_index) {
        Subscription& subscription = subscribe(event_index);
        // The check expects exactly one sample, so it also fails if more than one arrived in time.
        EXPECT_EQ(subscription.wait_for(1).size(), 1u) << "no current value for a new subscriber";
        return subscription;
    }

    /// Sends a request; the answer comes later.
    std::future<Answer> call_async(std::uint16_t method_index, const Bytes& payload) {
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        // Destroyed uncalled when the call is dropped.
        struct Reply_guard {
            std::shared_ptr<std::promise<Answer>> answer;
            bool done = false;
            ~Reply_guard() {
                if (!done) answer->set_value(Answer{});
            }
        };
        auto guard = std::make_shared<Reply_guard>();
        guard->answer = answer;
        port()->request(method_index, eb::com::runtime::make_payload(payload),
                        [guard](unsigned char code, eb::com::runtime::Serialized_payload reply) {
                            guard->done = true;
                            guard->answer->set_value(Answer{true, code, reply.bytes()});
                        });
        return future;
    }

    Answer call(std::uint16_t method_index, const Bytes& payload) {
        auto future = call_async(method_index, payload);
        // On timeout the promise stays alive inside the guard, and a late reply still fulfils it,
        // but nobody reads the result.
        if (future.wait_for(kWait) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to method " << method_index;
            return Answer{};
        }
        return future.get();
    }

    // Kept outside the private section so that tests can reach its fields directly.
    std::unique_ptr<TimeSkeleton> skeleton;

private:
    std::unique_ptr<ac::com::runtime::Component_singleton> m_runtime;
    std::vector<std::unique_ptr<Subscription>> m_subscriptions;
};

}  // namespace skeltest
