#pragma once
// The runtime side of a skeleton: its provided port, the offer checks of its
// fields and the dispatcher of its requests (on thread pool 1).
//
// A generated skeleton defines Provided_service_traits<S> for its service with
// `service_name` and `description()` (numbers of events and methods).
//
// Threading: the owner's thread.

#include <memory>
#include <utility>

#include "ac/com/cpp_binding/Method_call_processing_mode.h"
#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/cpp_binding/skeleton/Field_handler.h"
#include "ac/com/cpp_binding/skeleton/Method_dispatcher.h"
#include "ac/com/cpp_binding/skeleton/Method_processor.h"
#include "ac/com/cpp_binding/skeleton/Pport.h"
#include "ac/com/cpp_binding/skeleton/trace.h"
#include "ac/com/runtime/Component_singleton.h"
#include "eb/com/Interface.h"
#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

template <class S>
struct Provided_service_traits;

/// Thread pool of skeleton requests (proxies use pool 0).
constexpr std::uint32_t kSkeletonThreadPool = 1;

template <class S>
class Skeleton_impl : private eb::com::Interface {
public:
    Skeleton_impl(eb::com::runtime::Instance_id instance, Method_call_processing_mode mode)
        : m_port(Provided_service_traits<S>::service_name, std::move(instance), Provided_service_traits<S>::description()),
          m_dispatcher(std::make_shared<Method_dispatcher>(
              m_port, make_method_processor(mode, runtime::Component_singleton::get_thread_pool_factory().get_thread_pool(
                                                      kSkeletonThreadPool)))) {
        trace_target(m_port).trace(log::incidents::Service_skeleton_constructed{m_port.service_info()});
    }
    /// Detaches the dispatcher from the port while the port still exists: a
    /// request thread may still hold the dispatcher and release it later.
    ~Skeleton_impl() override { m_dispatcher->stop(); }

    Pport& port() noexcept { return m_port; }
    Field_handler& field_handler() noexcept { return m_field_handler; }
    Method_dispatcher& dispatcher() noexcept { return *m_dispatcher; }

    /// Runs the offer checks (their exception leaves, nothing is started),
    /// then starts the dispatcher and the offer.
    void offer_service() {
        trace_target(m_port).trace(log::incidents::Offer_service{m_port.service_info()});
        m_field_handler.run_offer_cond_checks();
        m_dispatcher->start();
        try {
            m_port.start_offer();
        } catch (...) {
            m_dispatcher->stop();
            throw;
        }
    }

    /// Stops the offer, then the dispatcher; returns once no request runs.
    void stop_offer_service() {
        trace_target(m_port).trace(log::incidents::Stop_offer_service{m_port.service_info()});
        m_port.stop_offer();
        m_dispatcher->stop();
    }

    bool offered() const noexcept { return m_port.offered(); }

private:
    Pport m_port;
    Field_handler m_field_handler;
    std::shared_ptr<Method_dispatcher> m_dispatcher;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
