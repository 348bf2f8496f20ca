#pragma once
// The running search for one consumed service type.

#include <functional>
#include <utility>
#include <vector>

#include "ac/com/cpp_binding/Find_service.h"
#include "ac/com/log/Generic_logger.h"

namespace hora {
namespace client {

/// Owns the handle of one search. `start` replaces an earlier search;
/// `stop` returns once a running or queued report of the search has been
/// handled (at once when called from a report). Releasing the object does
/// not wait; a report that still runs must not reach a destroyed client, so
/// clients hand in a handler that holds them weakly.
///
/// Threading: the client's life-cycle thread.
template <class S>
class ServiceDiscovery {
public:
    using Handle = typename ac::com::cpp_binding::proxy::Proxy_impl<S>::Handle_type;
    using Handler = std::function<void(std::vector<Handle>)>;

    void start(Handler handler) {
        handle_ = ac::com::cpp_binding::proxy::Proxy_impl<S>::start_find_service(
            std::move(handler), eb::com::runtime::Instance_id::Any, ara::com::logger());
    }

    void stop() {
        if (handle_.strand) handle_.strand->internal_wait();
        handle_.subscription.reset();
    }

private:
    ac::com::cpp_binding::Find_service_handle handle_;
};

}  // namespace client
}  // namespace hora
