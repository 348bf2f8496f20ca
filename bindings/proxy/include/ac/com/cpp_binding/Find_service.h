#pragma once
// Service discovery of a consumed service type S.
//
// Threading: `start_find_service` on any thread. The handler runs on the
// search's strand (pool 0), one report at a time, in report order. Stop a
// search with `handle.strand->internal_wait()` before releasing the handle.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ac/com/Deadline_guard.h"
#include "ac/com/Strand.h"
#include "ac/com/apply_callout.h"
#include "ac/com/cpp_binding/proxy/Rport.h"
#include "ac/com/cpp_binding/traits.h"
#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/log/Generic_logger.h"
#include "eb/com/runtime/Service_handle_json.h"
#include "ac/com/runtime/Component_singleton.h"
#include "eb/com/runtime/Service_finder.h"

namespace ac {
namespace com {
namespace cpp_binding {

/// Result of a search, owned by the caller. Members are released in reverse
/// order: the strand first, then the subscription.
struct Find_service_handle {
    std::uint32_t id = 0;
    std::shared_ptr<eb::com::runtime::Service_finder::Subscription_handle> subscription;
    std::shared_ptr<Strand> strand;
};

namespace proxy {

/// The proxy implementation of one found instance of S.
template <class S>
class Proxy_impl : public Rport {
public:
    /// One found instance as the proxy sees it.
    struct Handle_type {
        explicit Handle_type(eb::com::runtime::Service_handle h) : handle(std::move(h)) {}
        eb::com::runtime::Service_handle handle;
    };

    explicit Proxy_impl(const Handle_type& handle) : Rport(handle.handle, Service_traits<S>::description()) {}

    static Find_service_handle start_find_service(std::function<void(std::vector<Handle_type>)> handler,
                                                  const eb::com::runtime::Instance_id& instance,
                                                  ::ac::com::log::Generic_logger& logger) {
        std::string instance_text = instance.to_string();
        static_thread_pool& pool = runtime::Component_singleton::get_thread_pool_factory().get_thread_pool(0);
        std::shared_ptr<Strand> strand = Strand::make(pool);
        auto callback = [strand, handler, instance_text, &logger](std::vector<eb::com::runtime::Service_handle> list) {
            strand->internal_post([handler, instance_text, &logger, list = std::move(list)]() mutable {
                run_find_result(handler, instance_text, logger, std::move(list));
            });
            return true;
        };
        auto subscription = runtime::Component_singleton::get_service_finder().start_search(
            std::move(callback), Service_traits<S>::interface_name, instance);
        return Find_service_handle{next_find_service_handle_id(), std::move(subscription), std::move(strand)};
    }

    /// Limit of a find-service handler before its overrun is traced (ms).
    static constexpr unsigned long kHandlerLimit = 500;

private:
    static std::uint32_t next_find_service_handle_id() {
        static std::atomic<std::uint32_t> find_service_handle_id{0};
        return find_service_handle_id.fetch_add(1);
    }

    static void run_find_result(std::function<void(std::vector<Handle_type>)>& handler,
                                const std::string& instance_text, ::ac::com::log::Generic_logger& logger,
                                std::vector<eb::com::runtime::Service_handle> list) {
        namespace inc = log::incidents;
        const Service_info info{Service_traits<S>::interface_name, instance_text};
        logger.trace(inc::Find_service_result{info}, list);
        std::vector<Handle_type> handles;
        handles.reserve(list.size());
        for (auto& h : list) handles.emplace_back(std::move(h));
        Deadline_guard guard(kHandlerLimit, [&logger, info](unsigned long elapsed) {
            logger.trace(inc::Find_service_handler_performance{info, elapsed});
        });
        apply_callout_with_on_exception(
            handler, [&] { logger.trace(inc::Find_service_handler_exception{info}); }, std::move(handles));
        guard.end();
    }
};

}  // namespace proxy
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
