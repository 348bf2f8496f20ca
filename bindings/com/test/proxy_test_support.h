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

#include "ac/com/runtime/Component_singleton.h"
#include "ac/com/runtime/testing.h"
#include "ac/com/runtime/testing_sync.h"
#include "ara/log/testing.h"
#include "proxy_fake_service.h"

namespace proxytest {

using ac::com::runtime::testing::eventually;
using ac::com::runtime::testing::Latch;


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
