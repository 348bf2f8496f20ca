/*
 * Tests how OEMDispatcher bindings carry host events to application delegates. A bindResponse
 * binding for a payload type gets only matching raw events, while one for
 * ReceiveEventPayload<void> gets all of them. A throwing delegate is logged, gets no trigger and
 * stays bound, and releasing the last handle unbinds, also during a delivery, in a race and after
 * the dispatcher is gone. withAsyncResponse bindings learn their request id when visited with an
 * async-request entry, then accept one answer with that id. Receiver records deliveries as
 * strings, and dispatcher texts reach a TestHost registered in SetUp.
 */
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include "OEMInterface/OEMDispatcher.h"
#include "TestHost.h"

namespace {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;
using namespace OEMInterface;

/// The application side: records what its delegates receive.
struct Receiver {
    // Guards seen, because several tests deliver from a std::thread while the test body reads
    // all().
    std::mutex mutex;
    std::vector<std::string> seen;
    // Called after the lock is released, so a hook that blocks, as in
    // HandleDroppedDuringADeliveryIsDestroyedAfterIt, does not stop all() from reading.
    std::function<void()> onEvent;

    void note(const std::string& what) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(what);
        }
        if (onEvent) onEvent();
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    void added(AddIPAdapterPayload& p) {
        // A payload without data is recorded as "null", so raise(501) with no data gives "add 501
        // null".
        note("add " + std::to_string(p.eventId) + " " + (p.data ? p.data->address : "null"));
    }
    void addedAgain(AddIPAdapterPayload& p) { note("again " + std::to_string(p.eventId)); }
    void raw(ReceiveEventPayload<void>& p) { note("raw " + std::to_string(p.eventId)); }
    void nvm(NVMResultPayload& p) { note("nvm " + std::to_string(p.result)); }
    // Always throws, to drive the dispatcher's exception logging, and records nothing.
    void failing(AddIPAdapterPayload&) { throw Poco::InvalidArgumentException("no adapter"); }
    void triggered(BindContext*&) { note("trigger"); }
};

struct BindingTest : ::testing::Test {
    // The log callback goes to logHost, so each test can count the dispatcher's texts after
    // logHost.flush.
    void SetUp() override { dispatcher.registerCallback(CALLBACK_ID_LOG_MESSAGE, &logHost, testing_support::logCallback()); }
    void raise(std::int32_t id, const void* data = nullptr) {
        // Builds the raw payload as the host would send it and notifies receiveEvent on the
        // calling thread, with the fixture as sender.
        ReceiveEventPayload<void> raw{id, data};
        dispatcher.receiveEvent.notify(this, raw);
    }
    testing_support::TestHost logHost;
    Receiver receiver;
    // As the last member it is destroyed first, before the receiver and logHost that its bindings
    // and log callback refer to.
    OEMDispatcher dispatcher;
};

TEST_F(BindingTest, TypedBindingsFilterByEventIdAndTheGenericOneTakesAll) {
    auto adapter = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::added));
    auto generic = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::raw));
    adapter->triggerEvent += Poco::delegate(&receiver, &Receiver::triggered);
    generic->triggerEvent += Poco::delegate(&receiver, &Receiver::triggered);
    const NuBo_Ifc_IPAdapter_t record{"fd00::1"};

    // 501 reaches the typed delegate; 502 is recorded only by the generic binding.
    raise(501, &record);
    raise(502, &record);
    // Seven entries. Each raise yields two triggers, one per binding, with the typed binding's
    // entries first. The typed delegate itself records only 501.
    EXPECT_EQ(receiver.all(), (std::vector<std::string>{"add 501 fd00::1", "trigger", "raw 501", "trigger",
                                                        "trigger", "raw 502", "trigger"}));
    ASSERT_TRUE(logHost.flush(dispatcher));
    // The subtype line is written only for the typed delivery of 501, and the type line once per
    // raised event.
    EXPECT_EQ(logHost.logCount("Trace: Handle event from OEM with subtype: 'N12OEMInterface19AddIPAdapterPayloadE'.\n"), 1u);
    EXPECT_EQ(logHost.logCount("Trace: Handle event from OEM with type: '"), 2u);
}

TEST_F(BindingTest, BindingsOfOneTypeAreCalledInTheOrderMade) {
    auto first = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::added));
    auto second = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::addedAgain));
    // With no data pointer the typed payload has none. Both bindings of the same type run in the
    // order bindResponse made them.
    raise(501);
    EXPECT_EQ(receiver.all(), (std::vector<std::string>{"add 501 null", "again 501"}));
}

TEST_F(BindingTest, AThrowingDelegateIsLoggedOnceAndStaysBound) {
    auto failing = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::failing));
    failing->triggerEvent += Poco::delegate(&receiver, &Receiver::triggered);
    // Raised twice to show that the exception is caught and logged each time, and that the binding
    // is not removed after the first failure.
    raise(501);
    raise(501);
    EXPECT_TRUE(receiver.all().empty());  // no trigger after a failure
    ASSERT_TRUE(logHost.flush(dispatcher));
    EXPECT_EQ(logHost.logCount("Error: Exception: Invalid argument: no adapter while processing event from OEM with "
                               "type: 'N12OEMInterface19AddIPAdapterPayloadE'.\n"),
              2u);
}

TEST_F(BindingTest, DirectPayloadsArePassedOnUnchanged) {
    auto nvm = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::nvm));
    // The delegate records only the result field, which is the 4 cast here.
    NVMResultPayload result{static_cast<_tag_nvm_cmd>(3), static_cast<_tag_NuBo_nvm_results>(4)};
    dispatcher.nvmResultEvent.notify(this, result);
    raise(501);  // a raw event does not reach it
    EXPECT_EQ(receiver.all(), (std::vector<std::string>{"nvm 4"}));
    ASSERT_TRUE(logHost.flush(dispatcher));
    EXPECT_EQ(logHost.logCount("Trace: Received response from OEM with type: 'N12OEMInterface16NVMResultPayloadE'."), 1u);
}

TEST_F(BindingTest, DroppingTheHandleUnbinds) {
    auto adapter = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::added));
    auto nvm = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::nvm));
    // Releasing each handle's last reference detaches it from every dispatcher event it joined,
    // including destroyedEvent, as the three checks below show.
    adapter = nullptr;
    nvm = nullptr;
    EXPECT_TRUE(dispatcher.receiveEvent.empty());
    EXPECT_TRUE(dispatcher.nvmResultEvent.empty());
    EXPECT_TRUE(dispatcher.destroyedEvent.empty());
    raise(501);
    EXPECT_TRUE(receiver.all().empty());
}

TEST(BindingLifeTest, HandlesOutliveTheDispatcher) {
    Receiver receiver;
    // Declared outside the dispatcher's scope, so they are released only after the dispatcher has
    // been destroyed.
    Poco::AutoPtr<BindContext> adapter, nvm;
    AsyncCallContext<void>::Ptr vin;
    struct Vin {
        void got(SystemRequest_GetVINPayload&) {}
    } vinReceiver;
    {
        OEMDispatcher dispatcher;
        adapter = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::added));
        nvm = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::nvm));
        vin = dispatcher.withAsyncResponse(Poco::delegate(&vinReceiver, &Vin::got));
    }
    // The bindings detached during the destruction; releasing them now
    // touches nothing of the dispatcher (ASan would see it).
    adapter = nullptr;
    nvm = nullptr;
    vin = nullptr;
    EXPECT_TRUE(receiver.all().empty());
}

TEST_F(BindingTest, HandleDroppedDuringADeliveryIsDestroyedAfterIt) {
    Latch inside, release;
    // Parks the delivering thread inside the delegate until release opens, for at most 10 s, so
    // the handle can be dropped while a delivery is running.
    receiver.onEvent = [&] {
        inside.open();
        release.wait(std::chrono::seconds(10));
    };
    auto adapter = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::added));
    std::thread host([&] { raise(501); });
    // The handle is dropped only once the host thread is known to be inside the delegate.
    ASSERT_TRUE(inside.wait());
    std::thread dropper([&] { adapter = nullptr; });  // waits for the delivery to end
    release.open();
    host.join();
    dropper.join();
    // After both joins the binding is detached, and exactly the one delivery that was already
    // running got through.
    EXPECT_TRUE(dispatcher.receiveEvent.empty());
    EXPECT_EQ(receiver.all().size(), 1u);
}

TEST_F(BindingTest, LastHandleReleasedWhileEventsArriveIsDeletedOnce) {
    // Each of 200 rounds starts three raises on another thread at the moment the last handle is
    // released; the spin on go lines both up, and receiveEvent must be empty after every round.
    for (int i = 0; i < 200; ++i) {
        auto adapter = dispatcher.bindResponse(Poco::delegate(&receiver, &Receiver::added));
        std::atomic<bool> go{false};
        std::thread host([&] {
            while (!go.load()) std::this_thread::yield();
            for (int k = 0; k < 3; ++k) raise(501);
        });
        go = true;
        adapter = nullptr;
        host.join();
        ASSERT_TRUE(dispatcher.receiveEvent.empty());
    }
}

TEST(GenericDelegateTest, EmptyNullAndWrongType) {
    Receiver receiver;
    AddIPAdapterPayload payload{};
    GenericDelegate defaulted;
    // A default GenericDelegate holds no delegate of any payload type, so notify throws
    // BadCastException. After clear(), notify does nothing.
    EXPECT_THROW(defaulted.notify<AddIPAdapterPayload>(nullptr, payload), Poco::BadCastException);
    defaulted.clear();
    defaulted.notify<AddIPAdapterPayload>(nullptr, payload);  // nothing

    // Built from an empty shared pointer: the payload type matches, but there is nothing to call.
    GenericDelegate null(Poco::SharedPtr<Poco::AbstractDelegate<AddIPAdapterPayload>>{});
    EXPECT_THROW(null.notify<AddIPAdapterPayload>(nullptr, payload), Poco::NullPointerException);

    GenericDelegate held(Poco::SharedPtr<Poco::AbstractDelegate<AddIPAdapterPayload>>(
        Poco::delegate(&receiver, &Receiver::added).clone()));
    RemoveIPAdapterPayload other{};
    // The held delegate's payload type must match the type notify is called with.
    EXPECT_THROW(held.notify<RemoveIPAdapterPayload>(nullptr, other), Poco::BadCastException);
    GenericDelegate copy = held;  // shares the delegate
    copy.notify<AddIPAdapterPayload>(nullptr, payload);
    // One call through the copy and none through held give one record.
    EXPECT_EQ(receiver.all().size(), 1u);
}

// The caller of an asynchronous request: visits every entry of kind 7 and
// then calls it, as the library's issuing code would.
struct VinReceiver {
    // Copies of each delivered payload, checked field by field in the tests.
    std::vector<SystemRequest_GetVINPayload> got;
    int completions = 0;
    int triggers = 0;
    // When set, onVin throws before recording, to exercise the failure path.
    bool fail = false;
    void onVin(SystemRequest_GetVINPayload& p) {
        if (fail) throw Poco::IOException("host answer unreadable");
        got.push_back(p);
    }
    // Counted from the completed event and from triggerEvent respectively.
    void onCompleted(AsyncCallContext<void>*&) { ++completions; }
    void onTrigger(BindContext*&) { ++triggers; }
};

struct RequestResponseTest : BindingTest {
    // Each call makes a new binding with its own request id and wires all three VinReceiver
    // handlers to it.
    AsyncCallContext<void>::Ptr bindVin() {
        auto ctx = dispatcher.withAsyncResponse(Poco::delegate(&vin, &VinReceiver::onVin));
        ctx->completed += Poco::delegate(&vin, &VinReceiver::onCompleted);
        ctx->triggerEvent += Poco::delegate(&vin, &VinReceiver::onTrigger);
        return ctx;
    }
    void answer(std::uint32_t requestId) {
        // Kind 4, the given request id, &vin as data and flags 9; VisitedBindingTakesItsAnswerOnce
        // checks that each field came through.
        AsyncResponsePayload<void> response{4, requestId, &vin, 9};
        dispatcher.asyncResponseEvent.notify(this, response);
    }
    VinReceiver vin;
};

std::uint32_t requestIdOf(const Poco::AutoPtr<AsyncCallContext<void>>& ctx) {
    // The id is reachable only through IRequestCallContext; the dynamic_cast to a reference throws
    // std::bad_cast if the context does not implement it.
    return dynamic_cast<const CallbackEntryBase::IRequestCallContext&>(*ctx).getRequestId();
}

TEST_F(RequestResponseTest, RequestIdsAreConsecutiveAndDistinctAcrossThreads) {
    auto a = bindVin();
    auto b = bindVin();
    // Two bindings made one after the other get consecutive ids.
    EXPECT_EQ(requestIdOf(b), requestIdOf(a) + 1);
    EXPECT_EQ(a->getRequestType(), 3003u);

    std::mutex mutex;
    std::set<std::uint32_t> ids;
    std::vector<std::thread> makers;
    // 4 threads each make 50 bindings, so 200 distinct ids means no id was handed out twice.
    for (int t = 0; t < 4; ++t) {
        makers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto ctx = dispatcher.withAsyncResponse(Poco::delegate(&vin, &VinReceiver::onVin));
                std::lock_guard<std::mutex> lock(mutex);
                ids.insert(requestIdOf(ctx));
            }
        });
    }
    for (auto& m : makers) m.join();
    EXPECT_EQ(ids.size(), 200u);
}

TEST_F(RequestResponseTest, VisitedBindingTakesItsAnswerOnce) {
    auto ctx = bindVin();
    const std::uint32_t id = requestIdOf(ctx);
    CallbackEntry<const void*> entry(CALLBACK_ID_ASYNC_REQUEST, &logHost, &vin);
    // Before a visit the entry carries 0xFFFFFFFF as its request id; visitCall writes the
    // binding's id into it.
    EXPECT_EQ(entry.getRequestCallContext()->getRequestId(), 0xFFFFFFFFu);
    ctx->visitCall(entry);
    EXPECT_EQ(entry.getRequestCallContext()->getRequestId(), id);

    answer(id + 1000);  // another request's answer: ignored silently
    // The matching answer is delivered once. Afterwards the binding has left asyncResponseEvent,
    // so the repeat reaches nothing.
    answer(id);
    answer(id);
    ASSERT_EQ(vin.got.size(), 1u);
    EXPECT_EQ(vin.got[0].kind, 4);
    EXPECT_EQ(vin.got[0].requestId, id);
    EXPECT_EQ(vin.got[0].data, &vin);
    EXPECT_EQ(vin.got[0].flags, 9);
    EXPECT_EQ(vin.completions, 1);
    EXPECT_EQ(vin.triggers, 1);
    EXPECT_TRUE(dispatcher.asyncResponseEvent.empty());
    ASSERT_TRUE(logHost.flush(dispatcher));
    EXPECT_EQ(logHost.logCount("Trace: Received async response with request id: '" + std::to_string(id) +
                               "' and returned payload type: 'N12OEMInterface27SystemRequest_GetVINPayloadE'.\n"),
              1u);
}

TEST_F(RequestResponseTest, UnvisitedBindingReportsEveryAnswer) {
    auto ctx = bindVin();
    // Without visitCall the binding never learned its id, so even the matching answer is refused.
    // Each answer logs the error with the id shown as -1.
    answer(requestIdOf(ctx));
    answer(requestIdOf(ctx) + 1);
    EXPECT_TRUE(vin.got.empty());
    EXPECT_EQ(vin.completions, 0);
    ASSERT_TRUE(logHost.flush(dispatcher));
    EXPECT_EQ(logHost.logCount("Error: RequestResponseBinding: Callback with async request expected but call with: "
                               "-1 used. Binding IGNORED\n"),
              2u);
}

TEST_F(RequestResponseTest, FailingDelegateIsLoggedWithTheRequestId) {
    auto ctx = bindVin();
    ctx->visitCall(CallbackEntry<const void*>(CALLBACK_ID_ASYNC_REQUEST, &logHost, &vin));
    vin.fail = true;
    // The delegate throws, so neither completed nor triggerEvent fires, and the error text names
    // the request id.
    answer(requestIdOf(ctx));
    EXPECT_EQ(vin.completions, 0);
    EXPECT_EQ(vin.triggers, 0);
    ASSERT_TRUE(logHost.flush(dispatcher));
    EXPECT_EQ(logHost.logCount("Error: Exception: I/O error: host answer unreadable while processing callback for "
                               "request with id: " + std::to_string(requestIdOf(ctx)) + "\n"),
              1u);
}

TEST_F(RequestResponseTest, GenericBindingDeliversTheAnswerUnchanged) {
    struct Generic {
        std::vector<AsyncResponsePayload<void>> got;
        void on(AsyncResponsePayload<void>& p) { got.push_back(p); }
    } generic;
    auto ctx = dispatcher.withAsyncResponse(Poco::delegate(&generic, &Generic::on));
    // A binding for the generic payload has no request type, which reads as 0xFFFFFFFF.
    EXPECT_EQ(ctx->getRequestType(), 0xFFFFFFFFu);
    auto entries = std::vector<CallbackEntry<const void*>>{CallbackEntry<const void*>(CALLBACK_ID_ASYNC_REQUEST, &vin, &vin)};
    for (const auto& e : entries) ctx->visitCall(e);
    // Read after the visit; the answer below must carry this id to be delivered.
    const std::uint32_t id = dynamic_cast<const CallbackEntryBase::IRequestCallContext&>(*ctx).getRequestId();
    AsyncResponsePayload<void> response{1, id, &generic, 2};
    dispatcher.asyncResponseEvent.notify(this, response);
    ASSERT_EQ(generic.got.size(), 1u);
    EXPECT_EQ(generic.got[0].data, &generic);
    EXPECT_EQ(generic.got[0].flags, 2);
}

}  // namespace
