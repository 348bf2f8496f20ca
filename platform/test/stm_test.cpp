/*
 * Tests the substitute state management library. A client made by createComponentClient receives
 * state requests on a thread of its own and confirms them. StmControl raises requests, waits for
 * delivery and reads back the confirmations and the number of live clients. RecordingComponent
 * stands in for a component. It stores each request under a mutex because its handler runs on the
 * library's thread while the test reads the requests from its own thread.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "ara/stm/component_client.h"
#include "ara/stm/testing.h"

namespace {

using ara::stm::ComponentClient;
using ara::stm::ComponentClientReturnType;
using ara::stm::testing::StmControl;

// One request as the handler saw it, with the thread it ran on, so a test can check that delivery
// happens off the test thread.
struct Request {
    unsigned int sequenceNumber;
    std::string state;
    std::thread::id thread;
};

// Records requests and confirms each one at once, as a component would.
class RecordingComponent {
public:
    explicit RecordingComponent(const std::string& name)
        : client_(ara::stm::createComponentClient(
              name, [this](const ComponentClient& client, unsigned int seq, const std::string& state) {
                  {
                      std::lock_guard<std::mutex> lock(mutex_);
                      requests_.push_back({seq, state, std::this_thread::get_id()});
                  }
                  // Confirming outside the lock keeps the mutex free while the library handles the
                  // confirmation.
                  client.ConfirmComponentState(seq, state, ComponentClientReturnType::kSuccess);
              })) {}

    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    // The handler captures this, so the client must be destroyed before mutex_ and requests_,
    // which that handler touches; members are destroyed in reverse order of declaration.
    std::unique_ptr<ComponentClient> client_;  // last: destroyed (and joined) first
};

// With StmControl's default argument, each new client gets a first request on its own: sequence 1,
// state kOn.
TEST(StmSubstitute, NewClientGetsKOnWithSequenceOneOnAnotherThread) {
    ara::log::testing::LogCapture capture;
    StmControl control;
    RecordingComponent component("HORA");
    ASSERT_TRUE(control.waitForConfirmations(1));
    const auto requests = component.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sequenceNumber, 1u);
    EXPECT_EQ(requests[0].state, "kOn");
    EXPECT_NE(requests[0].thread, std::this_thread::get_id());
    const auto confirmations = control.confirmations();
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].component, "HORA");
    EXPECT_EQ(confirmations[0].sequenceNumber, 1u);
    EXPECT_EQ(confirmations[0].state, "kOn");
    EXPECT_EQ(confirmations[0].result, ComponentClientReturnType::kSuccess);
    // The log writes kSuccess as result=0.
    EXPECT_TRUE(capture.waitFor("Component state confirmed: component=HORA seqNmbr=1 state=kOn result=0"));
}

TEST(StmSubstitute, RaisedRequestsArriveInOrderAtTheNamedComponentOnly) {
    // With false, the component receives only the requests the test raises; the three
    // confirmations counted below are all answers to those requests.
    StmControl control(false);
    RecordingComponent hora("HORA");
    RecordingComponent other("OTHER");
    EXPECT_TRUE(control.raise("HORA", 7, "kPrepSD"));
    // States are passed through as given: an empty state and a lowercase "kon" arrive unchanged.
    EXPECT_TRUE(control.raise("HORA", 8, ""));
    EXPECT_TRUE(control.raise("HORA", 9, "kon"));
    // raise returns false for a name that no live client has.
    EXPECT_FALSE(control.raise("NOBODY", 1, "kOn"));
    ASSERT_TRUE(control.waitDelivered());
    const auto requests = hora.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].sequenceNumber, 7u);
    EXPECT_EQ(requests[0].state, "kPrepSD");
    EXPECT_EQ(requests[1].state, "");
    EXPECT_EQ(requests[2].state, "kon");
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(control.confirmations().size(), 3u);
}

TEST(StmSubstitute, ThrowingHandlerIsLoggedAndLaterRequestsStillArrive) {
    ara::log::testing::LogCapture capture;
    StmControl control(false);
    int calls = 0;
    auto client = ara::stm::createComponentClient("HORA", [&](const ComponentClient&, unsigned int, const std::string&) {
        // Only the first call throws; the test expects the second request still to reach the
        // handler, and the exception text to be logged with the component name.
        if (++calls == 1) throw std::runtime_error("boom");
    });
    control.raise("HORA", 1, "kOn");
    control.raise("HORA", 2, "kOn");
    ASSERT_TRUE(control.waitDelivered());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(capture.contains("Component state handler of HORA threw: boom"));
}

TEST(StmSubstitute, DestroyedClientIsDeregisteredAndPendingRequestsDropped) {
    StmControl control(false);
    {
        auto client = ara::stm::createComponentClient("HORA", [](const ComponentClient&, unsigned int,
                                                                 const std::string&) {});
        EXPECT_EQ(control.liveClients(), 1u);
        // Fifty requests are queued, and then the client is destroyed before all of them need be
        // handled; afterwards waitDelivered(0) is expected to succeed, so requests for the gone
        // client are not left pending.
        for (unsigned int i = 0; i < 50; ++i) control.raise("HORA", i, "kOn");
    }
    EXPECT_EQ(control.liveClients(), 0u);
    // Once the client is gone, its name is no longer registered and raise refuses it.
    EXPECT_FALSE(control.raise("HORA", 1, "kOn"));
    EXPECT_TRUE(control.waitDelivered(0));
}

}  // namespace
