// The client of the diagnostic data distribution service against a test
// provider on the in-process runtime, with shortened time-outs and pauses.

#include <gtest/gtest.h>

#include <map>

#include "DiagTestSupport.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "hora/diag/DiagnosticDataDistributionServiceImpl.h"
#include "zd/ThreadPoolImpl.h"
#include "zd/TimerManagerImpl.h"

namespace hora {
namespace diag {
namespace {

using namespace test;
using ac::com::runtime::testing::eventually;
using Bytes = std::vector<std::uint8_t>;
using Client = DiagnosticDataDistributionServiceImpl;
using Level = zd::log::LogLevel;

// Tests the diagnostic data distribution client against an in-process test provider that
// hand-builds the big-endian bytes of hash notifications and of `getDiagnosticDataValues` replies.
// The fixture scripts the provider's answers per data identifier, or withholds them so a test can
// reply late through `wait_request`. The client's timeout, error, implausible and coding callbacks
// are recorded into lists guarded by one mutex, because they arrive on the thread pool. Each test
// drives one cycle: notify a hash, let the client read 0x0442 and then 0x0B19, and check whether
// the hash is taken over. It also checks the logs, the stored hash and what reached the state
// manager and time interface.
const char* const kService = "krg::services::diagnosticdatadistribution::DiagnosticDataDistribution";
constexpr std::uint16_t kGetValues = 1;
const std::string kCustomerTime = "2024-03-31T01:30:00+01:00";

// Appends the low `bytes` bytes of `value`, most significant first, so put(out, 0x1234, 2) appends
// 0x12 then 0x34; wider values are truncated to their low bytes.
void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// A notification of `dataValuesHash` with one element.
Bytes hashNotification(std::uint32_t type, std::uint64_t hash) {
    Bytes out;
    // 26 is the count of bytes after this field (4+2+4+2+4+2+8), and 22 below is the count after
    // the second field.
    put(out, 26, 4);
    put(out, 22, 4);
    put(out, 0x2001, 2);
    // With type 3 the client finds no ADAPTATION hash and reports it implausible, as the first
    // test checks; the tests use type 0 otherwise.
    put(out, type, 4);
    put(out, 0x2002, 2);
    put(out, 0, 4);
    put(out, 0x3003, 2);
    put(out, hash, 8);
    return out;
}

/// The reply record of `getDiagnosticDataValues`.
Bytes reply(std::uint64_t dataId, std::uint64_t hash, const Bytes& values, std::uint32_t returnType = 0) {
    Bytes body;
    // The body is written first so its length can prefix it; for one value byte it is
    // 4+4+8+4+4+1+4 = 29 bytes, giving a 33-byte reply.
    put(body, 0, 4);
    put(body, dataId, 4);
    put(body, hash, 8);
    put(body, 0, 4);
    // The values are length-prefixed, so an empty `values` still yields a complete record.
    put(body, values.size(), 4);
    body.insert(body.end(), values.begin(), values.end());
    // A nonzero `returnType` makes the client log a response error and, if tries remain, repeat
    // the request.
    put(body, returnType, 4);
    Bytes out;
    put(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

/// The data identifier a request asks for (the last eight bytes).
std::uint64_t requestedId(const Bytes& request) {
    std::uint64_t id = 0;
    // Reads the trailing eight bytes big-endian, so a request ending in 00 00 00 00 00 00 04 42
    // yields 0x0442.
    for (std::size_t i = request.size() - 8; i < request.size(); ++i) id = id << 8 | request[i];
    return id;
}

class DataDistributionClient : public WithRuntime {
protected:
    // The pool must run before any client timer or reply can be handled.
    DataDistributionClient() : provider(kService, "1") { pool->start(); }
    // A timer or reply may still hold the client for a moment: it must find
    // no callback into this fixture any more.
    ~DataDistributionClient() override {
        if (client) {
            // Callbacks are cleared before `stop` so a timer or reply already queued on the pool
            // cannot call `note` on this destroyed fixture.
            client->setTimeoutCallback(nullptr);
            client->setErrorCallback(nullptr);
            client->setImplausibleCallback(nullptr);
            client->setSwcCodedCallback(nullptr);
            client->stop();
            client.reset();
        }
        // The handler captures `this`, so it is removed before the offer ends; the pool stops last
        // because timers and replies run on it.
        provider.set_method_handler(kGetValues, nullptr);
        provider.stop_offer();
        pool->stop();
    }

    // `tries` is the number of attempts per data identifier before a round gives up;
    // `requestTimeout` bounds each attempt, and the tests that hold requests rely on the 300 ms
    // default to see time-outs.
    void makeClient(unsigned int tries = 2, std::chrono::milliseconds requestTimeout = std::chrono::milliseconds(300)) {
        Client::Settings settings;
        settings.requestTimeout = requestTimeout;
        settings.requestTries = tries;
        settings.retryPause = std::chrono::milliseconds(20);
        client = std::make_shared<Client>(settings);
        client->setLogger(logger);
        client->setTimerManager(timers);
        client->setStateManager(state);
        client->setTimeInInterface(core);
        // The long initial time-out keeps it out of the tests, while the short general one lets a
        // withdrawn offer show up quickly as GENERAL_SERVICE_TIMEOUT.
        client->setInitialServiceTimeout(60000);
        client->setGeneralServiceTimeout(50);
        client->setTimeoutCallback([this](const zd::ServiceTimeoutEvent& e) { note(timeouts, e.timeout); });
        client->setErrorCallback([this](const zd::TransactionId&, const zd::ServiceErrorEvent& e) { note(errors, e); });
        client->setImplausibleCallback(
            [this](const zd::TransactionId&, const zd::ServiceImplausibleEvent& e) { note(implausible, e); });
        client->setSwcCodedCallback([this](bool coded) { note(coding, coded); });
        // A failed ASSERT here only returns from this helper, so a test continues with a client
        // that is not initialized.
        ASSERT_TRUE(client->initialize());
    }

    /// Offers the service, starts the client and waits for its subscription.
    void startAndSubscribe() {
        provider.offer();
        ASSERT_TRUE(client->start());
        // `start` returns before the proxy exists; requests and notifications need it, so later
        // steps wait for it.
        ASSERT_TRUE(eventually([&] { return client->hasProxy(); }));
    }

    /// Answers every request from `answers` by data identifier, in turn.
    void answerWith(std::map<std::uint64_t, std::vector<Bytes>> answers) {
        // Held in a shared_ptr so the handler lambda owns the script after this call returns.
        auto script = std::make_shared<std::map<std::uint64_t, std::vector<Bytes>>>(std::move(answers));
        provider.set_method_handler(kGetValues, [this, script](const Bytes& request) {
            const std::uint64_t id = requestedId(request);
            note(requested, id);
            auto& queue = (*script)[id];
            Bytes answer = queue.front();
            // The last answer is never removed, so it repeats: a queue {A, B} answers A, then B,
            // then B for every later request.
            if (queue.size() > 1) queue.erase(queue.begin());
            return std::make_pair(std::uint8_t{0}, answer);
        });
    }

    /// Sends a hash until the client has looked at it (the first may come
    /// before the subscription is complete).
    bool notifyHash(std::uint64_t hash, std::uint32_t type = 0) {
        // The debug count taken before sending is the baseline, so only a notification handled
        // after this point counts.
        const auto before = logger->count(Level::DEBUG, "DiagnosticDataDistribution/DataValuesHash received update");
        return eventually([&] {
            // Each outer try resends the hash and waits up to 200 ms for the count to rise; the
            // outer `eventually` bounds how often it resends.
            provider.notify(0, hashNotification(type, hash));
            return eventually(
                [&] {
                    return logger->count(Level::DEBUG, "DiagnosticDataDistribution/DataValuesHash received update") >
                           before;
                },
                std::chrono::milliseconds(200));
        });
    }

    template <class T>
    void note(std::vector<T>& list, T value) {
        // Callbacks run on pool threads while the test thread reads the same lists.
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(value);
    }
    template <class T>
    std::vector<T> seen(const std::vector<T>& list) {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy so the caller can iterate without holding the lock.
        return list;
    }
    std::size_t errorsOf(zd::ServiceMethodId method, zd::ServiceErrorStatus status) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<std::size_t>(std::count_if(errors.begin(), errors.end(), [&](const auto& e) {
            return e.methodId == method && e.status == status;
        }));
    }

    ac::com::runtime::testing::Test_provider provider;
    std::shared_ptr<hora::test::RecordingLogger> logger = std::make_shared<hora::test::RecordingLogger>();
    // Two worker threads carry both timers and client work, so a reply can be handled while a
    // time-out is due.
    std::shared_ptr<zd::ThreadPoolBase> pool = std::make_shared<zd::ThreadPoolImpl>(2);
    std::shared_ptr<zd::TimerManagerBase> timers = std::make_shared<zd::TimerManagerImpl>(pool);
    std::shared_ptr<InMemoryStateManager> state = std::make_shared<InMemoryStateManager>();
    std::shared_ptr<RecordingTimeIn> core = std::make_shared<RecordingTimeIn>();
    std::mutex mutex;
    std::vector<zd::ServiceTimeout> timeouts;
    std::vector<zd::ServiceErrorEvent> errors;
    std::vector<zd::ServiceImplausibleEvent> implausible;
    std::vector<bool> coding;
    std::vector<std::uint64_t> requested;
    std::shared_ptr<Client> client;
};

TEST_F(DataDistributionClient, AChangedHashReadsBothValuesAndIsThenTakenOver) {
    // Default settings: two tries and 300 ms per request.
    makeClient();
    answerWith({{0x0442, {reply(0x0442, 1, {0x00})}},
                {0x0B19, {reply(0x0B19, 99, Bytes(kCustomerTime.begin(), kCustomerTime.end()))}}});
    startAndSubscribe();
    // The only time-out event so far is the one reported when the provider appeared.
    EXPECT_EQ(seen(timeouts), (std::vector<zd::ServiceTimeout>{zd::ServiceTimeout::SERVICE_AVAILABLE}));
    ASSERT_TRUE(notifyHash(5));
    ASSERT_TRUE(eventually([&] { return client->getStoredHash(0) == 5; }));
    // The hash is stored only after both identifiers were read, 0x0442 first.
    EXPECT_EQ(seen(requested), (std::vector<std::uint64_t>{0x0442, 0x0B19}));
    // The single value byte 0x00 of 0x0442 is reported to the coding callback as false.
    EXPECT_EQ(seen(coding), std::vector<bool>{false});
    // Only the date part of the customer time reaches the time interface, and the state manager
    // keeps the reply's hash 99.
    ASSERT_EQ(core->calls().size(), 1u);
    EXPECT_EQ(core->calls()[0].request.date, "2024-03-31");
    EXPECT_EQ(state->getLastCustomerTimeValueHash(), 99u);
    // Both replies came before their time-outs (or before these were started).
    EXPECT_TRUE(eventually([&] {
        // Each reply logs one of the two texts depending on whether its time-out timer had already
        // been started, so exactly two in total means both replies were handled once.
        return logger->count(Level::DEBUG, "No timeout: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: INVALID_ID") +
                   logger->count(Level::VERBOSE, "Request already processed, tid: INVALID_ID") ==
               2;
    }));
    EXPECT_EQ(client->openRequestCount(), 0u);

    // A repeat of the stored hash is discarded without reading anything again.
    ASSERT_TRUE(notifyHash(5));
    EXPECT_TRUE(eventually([&] {
        return logger->count(Level::DEBUG,
                             "Update discarded: DiagnosticDataDistribution/DataValuesHash/hashValue has not changed: 5") >= 1;
    }));
    EXPECT_EQ(seen(requested).size(), 2u);

    // Type 3 carries no ADAPTATION hash, so the client reports an implausible event for method 2
    // and sends no request.
    ASSERT_TRUE(notifyHash(6, 3));  // no ADAPTATION element
    EXPECT_TRUE(eventually([&] {
        for (const auto& e : seen(implausible)) {
            if (e.methodId == 2 && e.status == zd::ServiceImplausibleStatus::IMPLAUSIBLE) return true;
        }
        return false;
    }));
    EXPECT_EQ(logger->count(Level::WARN, "DiagnosticDataDistribution/DataValuesHash no hash value for ADAPTATION found!"), 1u);
    EXPECT_EQ(seen(requested).size(), 2u);
}

TEST_F(DataDistributionClient, AFailedRequestIsRepeatedAndTheHashWaitsForBothAnswers) {
    // The first 0x0B19 reply carries return type 5 and the second a valid time, so the second try
    // succeeds.
    makeClient(2);
    answerWith({{0x0442, {reply(0x0442, 1, {0x10})}},
                {0x0B19, {reply(0x0B19, 7, {}, 5), reply(0x0B19, 7, Bytes(kCustomerTime.begin(), kCustomerTime.end()))}}});
    startAndSubscribe();
    ASSERT_TRUE(notifyHash(8));
    ASSERT_TRUE(eventually([&] { return client->getStoredHash(0) == 8; }));
    EXPECT_EQ(logger->count(Level::ERROR,
                            "Response error: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: INVALID_ID : "
                            "DiagnosticDataDistribution/getDiagnosticDataValues diagReturnType: 5"),
              1u);
    // 0x0B19 appears twice: the failed try and its repeat.
    EXPECT_EQ(seen(requested), (std::vector<std::uint64_t>{0x0442, 0x0B19, 0x0B19}));
    EXPECT_EQ(errorsOf(1, zd::ServiceErrorStatus::ERROR), 1u);
    // The successful repeat reports NO_ERROR for method 1 after the earlier ERROR.
    EXPECT_EQ(errorsOf(1, zd::ServiceErrorStatus::NO_ERROR), 1u);  // the repeat succeeded
    EXPECT_EQ(core->calls().size(), 1u);
}

TEST_F(DataDistributionClient, ARoundThatGivesUpLeavesTheHashForTheNextNotification) {
    makeClient(2);
    // The single 0x0B19 answer with return type 1 repeats, so both tries fail.
    answerWith({{0x0442, {reply(0x0442, 1, {0x10})}}, {0x0B19, {reply(0x0B19, 7, {}, 1)}}});
    startAndSubscribe();
    ASSERT_TRUE(notifyHash(9));
    // 2841 is 0x0B19 written in decimal.
    ASSERT_TRUE(eventually([&] { return logger->count(Level::ERROR, "Adaptation value 2841 not received after 2 tries") == 1; }));
    // A round that gives up leaves the stored hash unchanged, so the same hash counts as new
    // again.
    EXPECT_EQ(client->getStoredHash(0), 0u);
    ASSERT_TRUE(notifyHash(9));  // the same hash is read again
    // Each round sends 0x0442 once and 0x0B19 twice, so two rounds make six requests.
    EXPECT_TRUE(eventually([&] { return seen(requested).size() == 6; }));
}

// A notification back to the stored hash while the round of another hash
// runs ends that round: its late values are discarded, its hash is never
// taken over, and the values of the stored hash are read again.
TEST_F(DataDistributionClient, ARoundEndsWhenTheAnnouncedHashReturnsToTheStoredOne) {
    // One try, and a ten-second time-out so the held requests cannot time out while the test holds
    // them.
    makeClient(1, std::chrono::seconds(10));
    const std::string newer = "2024-04-01T01:30:00+01:00";
    const std::map<std::uint64_t, std::vector<Bytes>> valuesOfFive = {
        {0x0442, {reply(0x0442, 1, {0x10})}},
        {0x0B19, {reply(0x0B19, 51, Bytes(kCustomerTime.begin(), kCustomerTime.end()))}}};
    answerWith(valuesOfFive);
    startAndSubscribe();
    ASSERT_TRUE(notifyHash(5));
    ASSERT_TRUE(eventually([&] { return client->getStoredHash(0) == 5; }));

    // Without a handler the provider keeps the requests for `wait_request`, and they are not noted
    // in `requested`.
    provider.set_method_handler(kGetValues, nullptr);  // the round of hash 6 waits for the test
    ASSERT_TRUE(notifyHash(6));
    auto codingRequest = provider.wait_request();
    auto timeRequest = provider.wait_request();
    ASSERT_TRUE(codingRequest && timeRequest);
    answerWith(valuesOfFive);
    ASSERT_TRUE(notifyHash(5));
    // Two from the first round of 5 plus two from the new round of 5; the held requests of hash 6
    // are not counted.
    EXPECT_TRUE(eventually([&] { return seen(requested).size() == 4; }));  // both values of 5 again
    // These late replies belong to the abandoned round of 6 and must be discarded, one log each.
    codingRequest->reply(0, reply(0x0442, 2, {0x00}));
    timeRequest->reply(0, reply(0x0B19, 61, Bytes(newer.begin(), newer.end())));

    EXPECT_TRUE(eventually([&] {
        return logger->count(Level::DEBUG, "Result discarded: DiagnosticDataDistribution/DataValuesHash changed while DID") ==
               2;
    }));
    EXPECT_EQ(client->getStoredHash(0), 5u);
    // No call may carry the date of `newer`, the time value of hash 6.
    for (const auto& call : core->calls()) EXPECT_NE(call.request.date, "2024-04-01");
    EXPECT_EQ(seen(coding), std::vector<bool>{});  // the flag of hash 6 was never used
}

TEST_F(DataDistributionClient, ATimedOutRequestDropsItsLateReply) {
    // No handler is installed, so both requests stay unanswered until their 300 ms time-outs.
    makeClient(1);
    startAndSubscribe();
    ASSERT_TRUE(notifyHash(10));
    auto first = provider.wait_request();
    auto second = provider.wait_request();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(eventually([&] {
        return logger->count(Level::ERROR, "Timeout: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: INVALID_ID") == 2;
    }));
    EXPECT_TRUE(eventually([&] { return errorsOf(1, zd::ServiceErrorStatus::ERROR) == 2; }));
    // The reply is built for whichever identifier the first request asked for; it arrives after
    // its time-out and is dropped.
    first->reply(0, reply(requestedId(first->payload), 3, {0x00}));
    EXPECT_TRUE(eventually([&] {
        return logger->count(Level::WARN, "Response after timeout: DiagnosticDataDistribution/GetDiagnosticDataValues, "
                                          "tid: INVALID_ID Response dropped!") == 1;
    }));
    EXPECT_TRUE(seen(coding).empty());
    EXPECT_EQ(client->getStoredHash(0), 0u);
}

TEST_F(DataDistributionClient, ARequestThatCannotBeSentLeavesNothingOpen) {
    makeClient(1);
    startAndSubscribe();
    // After the offer is withdrawn the client reports GENERAL_SERVICE_TIMEOUT after
    // SERVICE_AVAILABLE, yet it keeps its proxy.
    provider.stop_offer();
    ASSERT_TRUE(eventually([&] {
        return seen(timeouts).size() == 2 && seen(timeouts).back() == zd::ServiceTimeout::GENERAL_SERVICE_TIMEOUT;
    }));
    EXPECT_TRUE(client->hasProxy());
    // Sending fails at once, so the request is logged and reported as an error and never counted
    // as open.
    client->requestAdaptationData(0x0442);
    EXPECT_EQ(client->openRequestCount(), 0u);
    EXPECT_EQ(logger->count(Level::ERROR, "Request error: DiagnosticDataDistribution/GetDiagnosticDataValues, tid: "
                                          "INVALID_ID : Service not available exception"),
              1u);
    EXPECT_EQ(errorsOf(1, zd::ServiceErrorStatus::ERROR), 1u);

    // The client reports the service again once it is offered.
    provider.offer();
    EXPECT_TRUE(eventually([&] {
        const auto all = seen(timeouts);
        return !all.empty() && all.back() == zd::ServiceTimeout::SERVICE_AVAILABLE;
    }));
}

TEST_F(DataDistributionClient, SuspendDropsOpenRequestsSilently) {
    makeClient(1);
    startAndSubscribe();
    ASSERT_TRUE(notifyHash(11));
    auto first = provider.wait_request();
    auto second = provider.wait_request();
    ASSERT_TRUE(first && second);
    // `stop` followed by `reinitialize` discards the open requests without reporting errors.
    ASSERT_TRUE(client->stop());
    ASSERT_TRUE(client->reinitialize());
    EXPECT_EQ(client->openRequestCount(), 0u);
    first->reply(0, reply(requestedId(first->payload), 3, {0x00}));
    // The late reply finds no open request and is only logged as dropped.
    EXPECT_TRUE(eventually([&] { return logger->count(Level::WARN, "Response dropped!") == 1; }));
    EXPECT_TRUE(seen(coding).empty());
    EXPECT_EQ(errorsOf(1, zd::ServiceErrorStatus::ERROR), 0u);
}

// Time-outs and replies that come after the client is gone find nothing.
TEST_F(DataDistributionClient, LateTimeoutsAndRepliesDoNotReachADestroyedClient) {
    makeClient(1);
    startAndSubscribe();
    ASSERT_TRUE(notifyHash(12));
    auto first = provider.wait_request();
    auto second = provider.wait_request();
    ASSERT_TRUE(first && second);
    client->stop();
    // The fixture destructor sees a null `client` and skips its callback cleanup; nothing should
    // reach the fixture anyway.
    client.reset();
    first->reply(0, reply(requestedId(first->payload), 3, {0x00}));
    // Timers fire in deadline order: once this one ran, the requests' have.
    ac::com::runtime::testing::Latch after;
    // Started after the two 300 ms request timers with a later deadline, this 400 ms timer runs
    // only after theirs.
    timers->startTimer([&after] { after.open(); }, std::chrono::milliseconds(400));
    EXPECT_TRUE(after.wait());
    // No time-out of the destroyed client was logged.
    EXPECT_EQ(logger->count(Level::ERROR, "Timeout:"), 0u);
}

TEST(DataDistributionClientProxy, AProxyThatCannotBeBuiltIsLoggedNotThrown) {
    // Without a communication runtime the proxy's construction fails.
    auto logger = std::make_shared<hora::test::RecordingLogger>();
    // A default-constructed client with a logger only; the test is not a `WithRuntime` fixture.
    auto client = std::make_shared<Client>();
    client->setLogger(logger);
    std::vector<Client::Proxy::Handle_type> handles;
    handles.emplace_back(eb::com::runtime::Service_handle(kService, "1"));
    // The failure of proxy creation must be caught inside `foundService` and logged, leaving no
    // proxy.
    EXPECT_NO_THROW(client->foundService(handles));
    EXPECT_FALSE(client->hasProxy());
    EXPECT_EQ(logger->count(Level::ERROR, "Proxy creation failed: DiagnosticDataDistribution: "), 1u);
}

}  // namespace
}  // namespace diag
}  // namespace hora
