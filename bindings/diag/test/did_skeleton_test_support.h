#pragma once
// Fixture of the data identifier skeleton tests: a runtime per test, an
// implementation whose `Cancel` and `Read` a test scripts, and a raw
// consumer that calls the offered instance.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "eb/com/Future.h"
#include "krg/services/diag/d_0447/skeleton/DataIdentifier_TimezoneSkeleton.h"
#include "krg/services/diag/d_1186/skeleton/DataIdentifier_HORASomeipDataBusServiceNotAvailableSkeleton.h"
#include "krg/services/diag/d_1187/skeleton/DataIdentifier_HORASomeipDataBusServiceErrorValueReceivedSkeleton.h"
#include "krg/services/diag/d_1188/skeleton/DataIdentifier_HORASomeipDataBusServiceImplausibleSkeleton.h"
#include "test_bytes.h"

namespace didtest {

using Bytes = std::vector<std::uint8_t>;
using krg::services::diag::MetaInfo;
using Consumer = ac::com::runtime::testing::Test_consumer;

constexpr std::uint16_t kCancel = 0;
constexpr std::uint16_t kRead = 1;
constexpr std::uint8_t kNotOk = 0x01;

/// An implementation whose answers the test sets; counts the calls that
/// reach it and keeps the last argument.
template <class Skeleton>
class Scripted : public Skeleton {
public:
    using Output = typename Skeleton::Interface::Read::Output;
    std::function<eb::com::Future<void>(const MetaInfo&)> on_cancel = [](const MetaInfo&) {
        eb::com::Promise<void> p;
        p.set_value();
        return p.get_future();
    };
    std::function<eb::com::Future<Output>(const MetaInfo&)> on_read = [](const MetaInfo&) {
        return eb::com::make_ready_future(Output{});
    };

    explicit Scripted(const std::string& instance = "1")
        : Skeleton(eb::com::runtime::Instance_id(instance), ac::com::cpp_binding::Method_call_processing_mode::event) {}
    ~Scripted() override { this->StopOfferService(); }

    eb::com::Future<void> Cancel(const MetaInfo& metaInfo) override {
        note(metaInfo);
        return on_cancel(metaInfo);
    }
    eb::com::Future<Output> Read(const MetaInfo& metaInfo) override {
        note(metaInfo);
        return on_read(metaInfo);
    }

    std::atomic<int> calls{0};
    MetaInfo last_argument() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    void note(const MetaInfo& metaInfo) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_last = metaInfo;
        }
        ++calls;
    }
    std::mutex m_mutex;
    MetaInfo m_last;
};

class Did_test : public ::testing::Test {
protected:
    Did_test() : runtime(std::make_unique<ac::com::runtime::Component_singleton>(false, "")) {}
    ~Did_test() override = default;

    std::unique_ptr<ac::com::runtime::Component_singleton> runtime;
};

/// An empty map as a request.
inline Bytes no_entries() { return Bytes{0, 0, 0, 0}; }

}  // namespace didtest
