#pragma once
// Shared helpers of the proxy tests.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ac/com/cpp_binding/Find_service.h"
#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/someip/serialization/Deserializer.h"
#include "ac/com/someip/serialization/Serializer.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "ara/log/testing.h"
#include "proxy_fake_service.h"

namespace proxytest {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;

/// The SOME/IP payload of a sample.
template <class T>
std::vector<std::uint8_t> encode(const std::vector<T>& sample) {
    std::vector<std::uint8_t> out;
    ac::com::someip::serialization::Serializer(out).serialize(sample);
    return out;
}

/// The sample of a SOME/IP payload; throws what the decoder throws.
template <class T>
std::vector<T> decode(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> sample;
    ac::com::someip::serialization::Deserializer(bytes).deserialize(sample);
    return sample;
}

/// Finds the first instance of S and builds its proxy P on the search
/// strand, as the service clients do; null when none is found in time.
template <class S, class P>
std::unique_ptr<P> find_and_build() {
    using Impl = ac::com::cpp_binding::proxy::Proxy_impl<S>;
    auto built = std::make_shared<std::unique_ptr<P>>();
    auto ready = std::make_shared<Latch>();
    auto search = Impl::start_find_service(
        [built, ready](std::vector<typename Impl::Handle_type> handles) {
            if (handles.empty() || *built) return;
            *built = std::make_unique<P>(handles.front());
            ready->open();
        },
        eb::com::runtime::Instance_id::Any, ara::com::logger());
    const bool found = ready->wait();
    search.strand->internal_wait();
    EXPECT_TRUE(found);
    return std::move(*built);
}

class RuntimeTest : public ::testing::Test {
protected:
    RuntimeTest() : runtime(std::make_unique<ac::com::runtime::Component_singleton>(false, "")) {}
    ~RuntimeTest() override = default;

    ac::com::static_thread_pool& pool0() {
        return ac::com::runtime::Component_singleton::get_thread_pool_factory().get_thread_pool(0);
    }

    using Proxy_impl = ac::com::cpp_binding::proxy::Proxy_impl<fake::Service>;
    static Proxy_impl::Handle_type handle(const std::string& instance = "1") {
        return Proxy_impl::Handle_type(eb::com::runtime::Service_handle(fake::Service::kName, instance));
    }

    std::unique_ptr<ac::com::runtime::Component_singleton> runtime;
};

}  // namespace proxytest
