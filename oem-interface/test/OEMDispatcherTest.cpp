/*
 * Tests OEMDispatcher from the host's side: the registry of (kind, context, callback) entries with
 * its refusals and texts, and synchronous calls that run every registered host function in order.
 * Also covered are how the results of those calls fold into one, log texts delivered through the
 * log thread, and creation, shutdown and destruction. The extern "C" functions act as host
 * callbacks and record what they receive into the TestHost given as context. DispatcherWithHost
 * registers logHost for log messages before each test, and textsContaining flushes that host
 * first, so counts include every text queued up to that point.
 */
#include "OEMInterface/OEMDispatcher.h"

#include <cstring>

#include <gtest/gtest.h>

#include "TestHost.h"

namespace {

using OEMInterface::CallbackEntry;
using OEMInterface::OEMDispatcher;
using testing_support::logCallback;
using testing_support::TestHost;

// The context is the TestHost registered with the callback. syncA records the type, whether a
// request was given and the incoming clientKind, then sets clientKind to 1 for any callback after
// it.
extern "C" void syncA(const void* ctx, unsigned int type, const void* request, void* response) {
    auto* host = static_cast<TestHost*>(const_cast<void*>(ctx));
    auto* data = static_cast<NuBo_Ifc_ClientData_t*>(response);
    host->record("A " + std::to_string(type) + " " + std::to_string(request != nullptr) + " kind " +
                 std::to_string(data->clientKind));
    data->clientKind = 1;
}
// Records the clientKind it receives, showing what an earlier callback wrote.
extern "C" void syncB(const void* ctx, unsigned int type, const void*, void* response) {
    auto* host = static_cast<TestHost*>(const_cast<void*>(ctx));
    auto* data = static_cast<NuBo_Ifc_ClientData_t*>(response);
    host->record("B " + std::to_string(type) + " kind " + std::to_string(data->clientKind));
}
extern "C" void sendEvent(const void* ctx, std::int32_t type, const void* data) {
    static_cast<TestHost*>(const_cast<void*>(ctx))
        ->record("event " + std::to_string(type) + (data == nullptr ? " null" : " data"));
}
// Fixed results 5, NUBO_NVM_OK and 7 for the rows in ResultsFoldToZeroWhenAnyCallbackSucceeds.
extern "C" _tag_NuBo_nvm_results nvmReturns5(const void*, _tag_nvm_cmd, unsigned int, unsigned int, unsigned int,
                                             unsigned char*) {
    return static_cast<_tag_NuBo_nvm_results>(5);
}
extern "C" _tag_NuBo_nvm_results nvmReturns0(const void*, _tag_nvm_cmd, unsigned int, unsigned int, unsigned int,
                                             unsigned char*) {
    return NUBO_NVM_OK;
}
extern "C" _tag_NuBo_nvm_results nvmReturns7(const void*, _tag_nvm_cmd, unsigned int, unsigned int, unsigned int,
                                             unsigned char*) {
    return static_cast<_tag_NuBo_nvm_results>(7);
}
extern "C" _tag_nubo_ipc_results ipcAcquire(const void*, unsigned int, unsigned char** buffer) {
    // Static, so the pointer handed back stays valid after the call returns.
    static unsigned char storage[4];
    *buffer = storage;
    return NUBO_IPC_OK;
}
extern "C" void logBinary(const void* ctx, unsigned int second, _tag_nubo_log_levels level, const unsigned char*,
                          unsigned int length) {
    static_cast<TestHost*>(const_cast<void*>(ctx))
        ->record("binary " + std::to_string(second) + " " + std::to_string(level) + " " + std::to_string(length));
}
extern "C" void logEvent(const void* ctx, const char* a, const char* b, const char* c, unsigned short v) {
    static_cast<TestHost*>(const_cast<void*>(ctx))
        ->record(std::string("logEvent ") + a + b + c + " " + std::to_string(v));
}

// registerCallback takes callbacks as const void*, so function pointers are cast on the way in.
const void* fn(void (*f)(const void*, unsigned int, const void*, void*)) { return reinterpret_cast<const void*>(f); }

/// A dispatcher with a host that receives the dispatcher's own texts.
struct DispatcherWithHost : ::testing::Test {
    // The log callback must register with result 0 before any test relies on counted texts.
    void SetUp() override { ASSERT_EQ(dispatcher.registerCallback(CALLBACK_ID_LOG_MESSAGE, &logHost, logCallback()), 0); }
    std::size_t textsContaining(const std::string& part) {
        // Flushing first makes the count include texts still queued on the log thread.
        EXPECT_TRUE(logHost.flush(dispatcher));
        return logHost.logCount(part);
    }
    TestHost logHost, host, other;
    OEMDispatcher dispatcher;
};

using RegistryTest = DispatcherWithHost;

TEST_F(RegistryTest, DuplicateRegistrationKeepsOneEntryAndSaysSo) {
    // A second identical registration still returns 0 but adds no entry.
    EXPECT_EQ(dispatcher.registerCallback(CALLBACK_ID_SYNC_REQUEST, &host, fn(syncA)), 0);
    EXPECT_EQ(dispatcher.registerCallback(CALLBACK_ID_SYNC_REQUEST, &host, fn(syncA)), 0);
    EXPECT_EQ(dispatcher.getCallbacks(CALLBACK_ID_SYNC_REQUEST).size(), 1u);
    std::ostringstream expected;
    // The context pointer is printed the way an ostream prints a const void*, so the expected text
    // is built the same way.
    expected << "Debug: Callback (id: 6, ctx: " << static_cast<const void*>(&host) << ") already registered.\n";
    EXPECT_TRUE(logHost.flush(dispatcher));
    const auto logs = logHost.logsSeen();
    // The flush adds a text of its own, so the duplicate notice is the first of at least two.
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0].second, expected.str());
    EXPECT_EQ(logs[0].first, NUBO_LOG_DEBUG);
}

TEST_F(RegistryTest, ListsKeepRegistrationOrderPerKind) {
    dispatcher.registerCallback(CALLBACK_ID_SYNC_REQUEST, &host, fn(syncA));
    dispatcher.registerCallback(CALLBACK_ID_SYNC_REQUEST, &other, fn(syncA));
    dispatcher.registerCallback(CALLBACK_ID_SYNC_REQUEST, &logHost, fn(syncA));
    dispatcher.registerCallback(CALLBACK_ID_SEND_EVENT, &host, fn(syncA));
    auto list = dispatcher.getCallbacks(CALLBACK_ID_SYNC_REQUEST);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].getContext(), &host);
    EXPECT_EQ(list[1].getContext(), &other);
    EXPECT_EQ(list[0].getId(), CALLBACK_ID_SYNC_REQUEST);
    // Entries of a non-async kind carry 0xFFFFFFFF as their request id.
    EXPECT_EQ(list[0].getRequestCallContext()->getRequestId(), 0xFFFFFFFFu);

    EXPECT_EQ(dispatcher.unregisterCallback(CALLBACK_ID_SYNC_REQUEST, &other, fn(syncA)), 0);  // the middle one
    list = dispatcher.getCallbacks(CALLBACK_ID_SYNC_REQUEST);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].getContext(), &host);
    EXPECT_EQ(list[1].getContext(), &logHost);
    EXPECT_EQ(dispatcher.getCallbacks(CALLBACK_ID_SEND_EVENT).size(), 1u);  // independent of kind 6
    EXPECT_TRUE(dispatcher.getCallbacks(static_cast<CallbackID_t>(12345)).empty());

    dispatcher.clearCallbacks();
    // After clearCallbacks every kind from -1 to 10 is empty, and a second clear on the empty
    // registry is accepted.
    for (int kind = -1; kind <= 10; ++kind) EXPECT_TRUE(dispatcher.getCallbacks(static_cast<CallbackID_t>(kind)).empty());
    dispatcher.clearCallbacks();
}

TEST_F(RegistryTest, RefusalsAndTheirTexts) {
    struct Row {
        bool registering;
        CallbackID_t id;
        const void* context;
        const void* callback;
        const char* text;  // nullptr: no text at all
    };
    const void* cb = fn(syncA);
    // Null context is checked before null callback, so the row with both null gets the context
    // text. The last two rows fail without any text.
    const Row rows[] = {
        {true, CALLBACK_ID_SYNC_REQUEST, nullptr, cb,
         "Error: Context can not be nullptr. Provide a valid context when registering callbacks.\n"},
        {true, CALLBACK_ID_SYNC_REQUEST, &host, nullptr,
         "Error: Callback can not be nullptr. Provide a valid callback when registering callbacks.\n"},
        {true, CALLBACK_ID_SYNC_REQUEST, nullptr, nullptr,
         "Error: Context can not be nullptr. Provide a valid context when registering callbacks.\n"},
        {false, CALLBACK_ID_SYNC_REQUEST, nullptr, cb,
         "Error: Context can not be nullptr. Provide a valid context when unregistering callbacks.\n"},
        {false, CALLBACK_ID_SYNC_REQUEST, &host, nullptr,
         "Error: Callback can not be nullptr. Provide a valid callback when unregistering callbacks.\n"},
        {false, static_cast<CallbackID_t>(99), &host, cb, nullptr},  // kind never used
        {false, CALLBACK_ID_LOG_MESSAGE, &host, cb, nullptr},        // pair never registered
    };
    for (const Row& row : rows) {
        // Counted before each call so that only this row's texts are checked; the flush always
        // adds one of its own.
        const std::size_t before = logHost.logsSeen().size();
        const std::int32_t result = row.registering ? dispatcher.registerCallback(row.id, row.context, row.callback)
                                                    : dispatcher.unregisterCallback(row.id, row.context, row.callback);
        // Every refusal returns 2, whether or not it writes a text.
        EXPECT_EQ(result, 2);
        ASSERT_TRUE(logHost.flush(dispatcher));
        const auto logs = logHost.logsSeen();
        if (row.text == nullptr) {
            EXPECT_EQ(logs.size(), before + 1);  // just the marker
        } else {
            ASSERT_EQ(logs.size(), before + 2) << row.text;
            EXPECT_EQ(logs[before].second, row.text);
            EXPECT_EQ(logs[before].first, NUBO_LOG_ERROR);
        }
    }
    // None of the rows left an entry behind.
    EXPECT_TRUE(dispatcher.getCallbacks(CALLBACK_ID_SYNC_REQUEST).empty());
}

TEST_F(RegistryTest, VisitingAnAsyncRequestEntryIsReportedWithoutLineFeed) {
    // A sync-request entry is visited silently; only the async one yields a text, and that text
    // has no trailing newline.
    dispatcher.visitCall(CallbackEntry<const void*>(CALLBACK_ID_SYNC_REQUEST, &host, fn(syncA)));
    dispatcher.visitCall(CallbackEntry<const void*>(CALLBACK_ID_ASYNC_REQUEST, &host, fn(syncA)));
    ASSERT_TRUE(logHost.flush(dispatcher));
    const auto logs = logHost.logsSeen();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].second, "Error: OEMDispatcher: no callback with async request expected but used");
}

using SyncCallTest = DispatcherWithHost;

TEST_F(SyncCallTest, WithoutCallbacksTheResponseStaysAsPrepared) {
    // With no sync callbacks registered, the prepared response must come back exactly as filled in
    // here.
    NuBo_Ifc_PortTuple_t tuple{29711, 40000, "::1"};
    NuBo_Ifc_ClientData_t data{5, 0};
    dispatcher.callSyncRequestGetClientType(&tuple, &data);
    EXPECT_EQ(data.clientKind, 5u);
    EXPECT_EQ(data.clientNumber, 0u);

    char buffer[1024] = {};
    NuBo_Ifc_ClientDeviceIdent_t ident{sizeof buffer, buffer};
    dispatcher.callSyncRequestGetClientDeviceIdentification(&tuple, &ident);
    // The identification buffer stays zeroed.
    EXPECT_EQ(std::string(buffer), "");

    EXPECT_EQ(textsContaining("Trace: Calling sync OEM callback 'GetClientData'.\n"), 1u);
    EXPECT_EQ(textsContaining("Trace: Calling sync OEM callback 'GetExternalClientDeviceIdentification'."), 1u);
    // No callback ran, so no timing line with "dt:" was written, though the trace line was.
    EXPECT_EQ(textsContaining("dt:"), 0u);
}

TEST_F(SyncCallTest, EveryCallbackIsCalledInOrderAndTimed) {
    dispatcher.registerCallback(CALLBACK_ID_SYNC_REQUEST, &host, fn(syncA));
    // The same context with another function makes a distinct entry, unlike in
    // DuplicateRegistrationKeepsOneEntryAndSaysSo.
    dispatcher.registerCallback(CALLBACK_ID_SYNC_REQUEST, &host, fn(syncB));
    NuBo_Ifc_PortTuple_t tuple{29711, 40000, "::1"};
    NuBo_Ifc_ClientData_t data{5, 0};
    dispatcher.callSyncRequestGetClientType(&tuple, &data);
    // B sees what A wrote.
    EXPECT_EQ(host.callsSeen(), (std::vector<std::string>{"A 2003 1 kind 5", "B 2003 kind 1"}));
    // One timed Info line is written per callback that ran, here for type 2003.
    EXPECT_EQ(textsContaining("Info: callSyncRequest - OEM callSyncRequest callback for type 2003 - dt: "), 2u);
}

TEST_F(SyncCallTest, ResultsFoldToZeroWhenAnyCallbackSucceeds) {
    using Nvm = _tag_NuBo_nvm_results (*)(const void*, _tag_nvm_cmd, unsigned int, unsigned int, unsigned int,
                                          unsigned char*);
    struct Row {
        std::vector<Nvm> callbacks;
        _tag_NuBo_nvm_results expected;
    };
    // One NUBO_NVM_OK anywhere in the list yields NUBO_NVM_OK, whatever its position. Otherwise,
    // also with no callbacks, the result is NUBO_NVM_FAILED rather than either callback's own
    // value.
    const Row rows[] = {
        {{nvmReturns5, nvmReturns0}, NUBO_NVM_OK},
        {{nvmReturns0, nvmReturns5}, NUBO_NVM_OK},
        {{nvmReturns5, nvmReturns7}, NUBO_NVM_FAILED},
        {{}, NUBO_NVM_FAILED},
    };
    for (const Row& row : rows) {
        // Each row starts from an empty registry, so the rows don't add up.
        dispatcher.clearCallbacks();
        for (Nvm cb : row.callbacks) {
            dispatcher.registerCallback(CALLBACK_ID_NVM_COMMAND, &host, reinterpret_cast<const void*>(cb));
        }
        unsigned char data[2] = {};
        // The arguments are fixed; only the registered callbacks change the outcome.
        EXPECT_EQ(dispatcher.callNVMCommand(static_cast<_tag_nvm_cmd>(1), 1, 2, 3, data), row.expected);
    }
    unsigned char* buffer = nullptr;
    // With no IPC callbacks both calls fail. After the acquire callback is registered, the acquire
    // call succeeds and hands out that callback's buffer.
    EXPECT_EQ(dispatcher.callIPCAcquireMessageBuffer(4, &buffer), NUBO_IPC_FAILED);
    EXPECT_EQ(dispatcher.callIPCSendMessage(1, 2, 3, nullptr), NUBO_IPC_FAILED);
    dispatcher.registerCallback(CALLBACK_ID_IPC_ACQUIRE_MESSAGE_BUFFER, &host, reinterpret_cast<const void*>(ipcAcquire));
    EXPECT_EQ(dispatcher.callIPCAcquireMessageBuffer(4, &buffer), NUBO_IPC_OK);
    EXPECT_NE(buffer, nullptr);
}

TEST_F(SyncCallTest, EventsAndLogCallsPassTheirArgumentsThrough) {
    dispatcher.registerCallback(CALLBACK_ID_SEND_EVENT, &host, reinterpret_cast<const void*>(sendEvent));
    dispatcher.registerCallback(CALLBACK_ID_LOG_BINARY, &host, reinterpret_cast<const void*>(logBinary));
    dispatcher.registerCallback(CALLBACK_ID_LOG_EVENT, &host, reinterpret_cast<const void*>(logEvent));
    // Event type 1000 is sent without data.
    dispatcher.callSendEventReadyForReceivingEvents();
    const unsigned char bytes[3] = {1, 2, 3};
    dispatcher.callLogBinary(NUBO_LOG_ERROR, bytes, 3);
    dispatcher.callLogEvent("a", "b", "c", 7);
    // logBinary receives 0 as its second argument and the level as its numeric value; logEvent
    // gets the three strings and the number unchanged.
    EXPECT_EQ(host.callsSeen(), (std::vector<std::string>{"event 1000 null", "binary 0 192 3", "logEvent abc 7"}));
    EXPECT_EQ(textsContaining("Trace: Calling sync OEM callback 'EventReadyForReceivingEvents'."), 1u);
    EXPECT_EQ(textsContaining("Info: callSendEvent - OEM callSendEvent callback for eventType 1000 - dt: "), 1u);
    EXPECT_EQ(textsContaining("Trace: Calling sync OEM callback 'LogBinary'."), 1u);
    EXPECT_EQ(textsContaining("Trace: Calling sync OEM callback 'LogEvent'."), 1u);
}

using LogDeliveryTest = DispatcherWithHost;

TEST_F(LogDeliveryTest, TextsArriveUnchangedAndInOrder) {
    // The text is delivered as given, with its % sequences untouched. The null text is dropped, so
    // the logs are two texts plus the flush marker.
    dispatcher.callLogMessage(NUBO_LOG_WARNING, "100% done %s %n");
    dispatcher.callLogMessage(NUBO_LOG_INFO, "");
    dispatcher.callLogMessage(NUBO_LOG_INFO, nullptr);  // dropped
    ASSERT_TRUE(logHost.flush(dispatcher));
    const auto logs = logHost.logsSeen();
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0], std::make_pair(NUBO_LOG_WARNING, std::string("100% done %s %n")));
    EXPECT_EQ(logs[1], std::make_pair(NUBO_LOG_INFO, std::string()));
}

TEST_F(LogDeliveryTest, EachTextGoesToTheCallbacksRegisteredWhenItWasQueued) {
    // Registered after the first text was queued; each text goes to the callbacks that were
    // registered when it was queued.
    TestHost late;
    dispatcher.callLogMessage(NUBO_LOG_INFO, "before");
    dispatcher.registerCallback(CALLBACK_ID_LOG_MESSAGE, &late, logCallback());
    dispatcher.callLogMessage(NUBO_LOG_INFO, "after");
    // Flushed through the host registered last: the log thread is done with
    // it before it goes out of scope.
    ASSERT_TRUE(late.flush(dispatcher));
    EXPECT_EQ(late.logCount("before"), 0u);
    EXPECT_EQ(late.logCount("after"), 1u);
}

TEST(DispatcherLifeTest, CreateAndDestroyInATightLoop) {
    // 300 short lives, half of them with a log text queued, to run the log thread's start and stop
    // repeatedly.
    for (int i = 0; i < 300; ++i) {
        OEMDispatcher dispatcher;
        if (i % 2 == 0) dispatcher.callLogMessage(NUBO_LOG_INFO, "x");
    }
}

TEST(DispatcherLifeTest, ExplicitShutdownStopsTheLogThreadAndTellsTheBindingsOnce) {
    TestHost host;
    int notified = 0;
    struct Counter {
        void onDestroyed(OEMDispatcher*&) { ++*count; }
        int* count;
    } counter{&notified};
    {
        OEMDispatcher dispatcher;
        dispatcher.registerCallback(CALLBACK_ID_LOG_MESSAGE, &host, logCallback());
        dispatcher.destroyedEvent += Poco::delegate(&counter, &Counter::onDestroyed);
        ASSERT_TRUE(host.flush(dispatcher));
        // shutdown notifies destroyedEvent subscribers once. A text sent afterwards is dropped,
        // and neither the second shutdown nor the destructor notifies again.
        dispatcher.shutdown();
        EXPECT_EQ(notified, 1);
        dispatcher.callLogMessage(NUBO_LOG_INFO, "after shutdown");  // dropped, no thread left
        dispatcher.shutdown();
    }
    // Still 1 after the destructor has run.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(host.logCount("after shutdown"), 0u);
}

}  // namespace
