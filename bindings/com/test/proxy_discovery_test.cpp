// Service discovery through the runtime's finder and the search strands.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "proxy_test_support.h"

using proxytest::eventually;
using proxytest::Latch;
using proxytest::RuntimeTest;
using Handle_type = ac::com::cpp_binding::proxy::Proxy_impl<fake::Service>::Handle_type;

namespace {

// Tests service discovery through Proxy_impl::start_find_service. Each search reports the current
// list of matching instances once at start and again after every change, and handler calls run
// through the search's strand. Other is an empty second service type, given Service_traits below,
// so handle ids can be counted per type. The ComDiscovery fixture starts searches whose handlers
// feed a shared Reports, and stops a search by waiting on its strand before dropping the handle.
// Test_provider offers and withdraws instances to drive changes, and log captures check the
// traces.
struct Other {};

// Collects each report as a list of instance ids. Handlers are called asynchronously while the
// test polls, so the mutex guards the list and lists() hands out a copy.
class Reports {
public:
    void operator()(std::vector<Handle_type> handles) {
        std::vector<std::string> ids;
        for (const auto& h : handles) ids.push_back(h.handle.instance_id());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lists.push_back(ids);
    }
    std::vector<std::vector<std::string>> lists() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lists;
    }
    // Goes through lists(), so it takes the lock and copies every list just to count them.
    std::size_t size() const { return lists().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_lists;
};

}  // namespace

namespace ac {
namespace com {
namespace cpp_binding {
// Registers Other as a service type with its own interface name, so it can be searched for apart
// from fake::Service.
template <>
struct Service_traits<Other> {
    static constexpr const char* interface_name = "test::Other";
    static connector::Service_interface_description description() { return {0, 0}; }
};
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

class ComDiscovery : public RuntimeTest {
protected:
    // Starts a search for S; the default instance Any matches every instance, as the reports in
    // the tests below show.
    template <class S = fake::Service>
    ac::com::cpp_binding::Find_service_handle start(std::shared_ptr<Reports> reports,
                                                    const eb::com::runtime::Instance_id& instance =
                                                        eb::com::runtime::Instance_id::Any) {
        return ac::com::cpp_binding::proxy::Proxy_impl<S>::start_find_service(
            [reports](std::vector<typename ac::com::cpp_binding::proxy::Proxy_impl<S>::Handle_type> h) {
                // Handles of S are rebuilt as fake::Service handles from their inner handle, so
                // one Reports type serves searches for both types. reports is captured by value,
                // so it lives as long as the handler.
                std::vector<Handle_type> same;
                for (auto& x : h) same.emplace_back(x.handle);
                (*reports)(std::move(same));
            },
            instance, ara::com::logger());
    }
    static void stop(ac::com::cpp_binding::Find_service_handle& handle) {
        // The strand is waited on first, and the handle is reset only afterwards.
        // ReportAfterTheSearchStoppedIsDropped relies on the strand being stopped after
        // internal_wait.
        handle.strand->internal_wait();
        handle = {};
    }
};

TEST_F(ComDiscovery, HandleIdsCountPerServiceType) {
    auto reports = std::make_shared<Reports>();
    auto a = start(reports);
    auto b = start(reports);
    auto other = start<Other>(reports);
    // Ids of one service type grow by one per search; other and c check the same for Other.
    EXPECT_EQ(b.id, a.id + 1);
    auto c = start<Other>(reports);
    EXPECT_EQ(c.id, other.id + 1);
    for (auto* h : {&a, &b, &other, &c}) stop(*h);
}

TEST_F(ComDiscovery, ReportsCurrentListOnStartAndOnEveryChangeInOrder) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    auto reports = std::make_shared<Reports>();
    auto search = start(reports);
    // The initial report arrives asynchronously after start, so the test polls for it.
    ASSERT_TRUE(eventually([&] { return reports->size() == 1; }));
    EXPECT_TRUE(reports->lists()[0].empty());  // nothing offered yet: an empty list

    ac::com::runtime::testing::Test_provider one(fake::Service::kName, "1");
    ac::com::runtime::testing::Test_provider two(fake::Service::kName, "2");
    one.offer();
    two.offer();
    one.stop_offer();
    two.stop_offer();
    // Four changes follow the initial report, so 1 + 4 = 5 reports arrive. Each report is the full
    // list after its change, in the order of the changes.
    ASSERT_TRUE(eventually([&] { return reports->size() == 5; }));
    using L = std::vector<std::string>;
    EXPECT_EQ(reports->lists(), (std::vector<L>{{}, {"1"}, {"1", "2"}, {"2"}, {}}));
    stop(search);
    // The search for Any is traced as Find_service_result with instance "*", and this entry's data
    // shows the list holding instance 1.
    EXPECT_TRUE(capture.contains(
        R"({"1_incident":{"1_id":"Find_service_result","2_service_id":{"1_id":"Service_id","string":"test::Fake"},)"
        R"("3_instance_id":{"1_id":"Instance_id","2_string":"*"}},"2_data":{"1_vector":[{"1_id":"Service_handle",)"
        R"("2_service_id":{"1_id":"Service_id","string":"test::Fake"},"3_instance_id":{"1_id":"Instance_id","2_string":"1"}}]}})"));
}

TEST_F(ComDiscovery, SearchForOneInstanceIgnoresOthers) {
    auto reports = std::make_shared<Reports>();
    auto search = start(reports, eb::com::runtime::Instance_id("2"));
    ac::com::runtime::testing::Test_provider one(fake::Service::kName, "1");
    ac::com::runtime::testing::Test_provider two(fake::Service::kName, "2");
    one.offer();
    two.offer();
    // Instance 1 is offered too, but the wait ends only once the newest report is exactly {"2"}.
    ASSERT_TRUE(eventually([&] { return !reports->lists().empty() && reports->lists().back() == std::vector<std::string>{"2"}; }));
    stop(search);
}

TEST_F(ComDiscovery, HandlerNeverRunsTwiceAtOnceAndSeesEveryReport) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> calls{0};
    auto search = ac::com::cpp_binding::proxy::Proxy_impl<fake::Service>::start_find_service(
        [&](std::vector<Handle_type>) {
            // fetch_add returns the count from before this call, so a non-zero value means another
            // call was inside at the same time. The yield widens that window.
            if (inside.fetch_add(1) != 0) overlap = true;
            std::this_thread::yield();
            ++calls;
            inside.fetch_sub(1);
        },
        eb::com::runtime::Instance_id::Any, ara::com::logger());
    ac::com::runtime::testing::Test_provider p(fake::Service::kName, "1");
    for (int i = 0; i < 50; ++i) {
        p.offer();
        p.stop_offer();
    }
    // One initial report plus one per offer and one per stop_offer: 1 + 50 + 50 = 101. Reaching
    // the exact count also shows that no report was merged or lost.
    ASSERT_TRUE(eventually([&] { return calls.load() == 101; }));
    EXPECT_FALSE(overlap);
    stop(search);
}

TEST_F(ComDiscovery, SlowHandlerIsTracedAndNextReportStillArrives) {
    ara::log::testing::ScopedThreshold threshold(ara::log::LogLevel::kInfo);
    ara::log::testing::LogCapture capture;
    std::atomic<int> calls{0};
    auto search = ac::com::cpp_binding::proxy::Proxy_impl<fake::Service>::start_find_service(
        [&](std::vector<Handle_type>) {
            if (calls.fetch_add(1) == 0) {
                // Only the first call, for the initial report, spins for kHandlerLimit + 20 ms,
                // past the limit; later calls return at once.
                auto until = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(ac::com::cpp_binding::proxy::Proxy_impl<fake::Service>::kHandlerLimit + 20);
                while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
            }
        },
        eb::com::runtime::Instance_id::Any, ara::com::logger());
    ac::com::runtime::testing::Test_provider p(fake::Service::kName, "1");
    p.offer();
    // The second call is the report for the offer, delivered after the slow call has ended.
    ASSERT_TRUE(eventually([&] { return calls.load() == 2; }));
    // Exactly one performance trace appears, for the slow call only. The quotes make the match hit
    // the name as a JSON string.
    EXPECT_EQ(capture.count("\"Find_service_handler_performance\""), 1u);
    auto records = capture.records();
    for (const auto& r : records) {
        if (r.text.find("Find_service_handler_performance") != std::string::npos) {
            EXPECT_EQ(r.level, ara::log::LogLevel::kWarn);
        }
    }
    stop(search);
}

TEST_F(ComDiscovery, ReportAfterTheSearchStoppedIsDropped) {
    auto reports = std::make_shared<Reports>();
    auto search = start(reports);
    ASSERT_TRUE(eventually([&] { return reports->size() == 1; }));
    search.strand->internal_wait();  // the strand is stopped, the subscription still on
    ac::com::runtime::testing::Test_provider p(fake::Service::kName, "1");
    p.offer();
    p.stop_offer();
    // The runtime still reports to the (stopped) strand; nothing reaches the handler.
    search.subscription.reset();
    // The subscription is dropped only after the offer and the withdrawal, and the count is still
    // the single initial report.
    EXPECT_EQ(reports->size(), 1u);
}

// No assertion: fails only by a hang (the ctest time-out), a crash or a
// sanitizer report.
TEST_F(ComDiscovery, RuntimeTeardownWithOpenSearchDoesNotHang) {
    auto reports = std::make_shared<Reports>();
    auto search = start(reports);
    ac::com::runtime::testing::Test_provider p(fake::Service::kName, "1");
    p.offer();
    // The runtime is destroyed while the search still holds its strand and subscription; the
    // handle is dropped only afterwards.
    runtime.reset();
    search = {};
    SUCCEED();
}

using ComDiscoveryDeathTest = ComDiscovery;

// The handler throws on the initial report. The runtime traces this as
// Find_service_handler_exception and ends the child process, and EXPECT_DEATH matches that name in
// the child's output.
TEST_F(ComDiscoveryDeathTest, ThrowingHandlerIsTracedFatalAndEndsTheProcess) {
    // The runtime's threads must exist in the child: re-run the test there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto search = ac::com::cpp_binding::proxy::Proxy_impl<fake::Service>::start_find_service(
                [](std::vector<Handle_type>) { throw std::runtime_error("handler failed"); },
                eb::com::runtime::Instance_id::Any, ara::com::logger());
            Latch never;
            never.wait();  // the process ends before the bound
        },
        "Find_service_handler_exception");
}
