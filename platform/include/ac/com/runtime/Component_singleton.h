#pragma once
// The process's communication runtime (in-process). Exactly one instance lives
// at a time; the process creates it before any module and destroys it last.
// It owns the service registry, the runtime threads and the thread pools, and
// stops them in order when it is destroyed: finder, request, receive and
// reply threads first (each runs what it already queued), then pool 1, then
// pool 0 (each runs what it already queued); open calls are then dropped.
//
// Choices this runtime makes where the binding leaves them open:
// - Deadline_guard limits are milliseconds on the steady clock.
// - The flag of Event_base::internal_subscribe is ignored.
// - get_shared_payload(n) reserves n bytes.
// - Pool 0 (proxy strands) starts with kPool0Threads threads, pool 1
//   (skeleton requests) with kPool1Threads; other pool numbers throw
//   std::out_of_range. A pool adds a worker when every worker runs a strand
//   and work waits (static_thread_pool.h): the application's callouts may
//   block a strand for seconds (a certificate fetch waits up to three answer
//   times per certificate, a time-zone update for the core's lock), and a
//   blocked strand must not hold up the others, such as the time master's
//   notifications.
// - A search reports the current list when it starts (empty included) and
//   after every change; `true` from its callback means nothing.
// - Subscription states: after a subscribe, 0 when the instance is offered,
//   else 2 (and 0 once it is offered); 1 after an unsubscribe and when the
//   instance stops offering.
// - A provider hears of each subscription made while it offers
//   (Provider::on_subscribe, receive thread), not of those waiting for its
//   offer; a unicast to the new subscriber reaches its event object only.
// - Return codes: 0xFF when the instance is not offered or stops offering
//   with the call open; other codes are the provider's.
// - A call handle becomes ready just before its reply function is called.
// - Calls are answered even after the proxy that made them is gone.
// - Exceptions reaching a runtime thread are logged (context "ACOM") and
//   swallowed.
//
// Threading: construct and destroy on one thread (main); the static accessors
// may be called from any thread while the instance lives. They throw
// std::logic_error when no instance lives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ac/com/cpp_binding/proxy/Client_port.h"
#include "ac/com/static_thread_pool.h"
#include "eb/com/runtime/Service_finder.h"

namespace ac {
namespace com {
namespace runtime {

class Runtime_core;

class Thread_pool_factory {
public:
    virtual ~Thread_pool_factory() = default;
    /// Pool 0 or 1; lives as long as the runtime.
    virtual static_thread_pool& get_thread_pool(std::uint32_t pool_number) = 0;
};

class Component_singleton {
public:
    static constexpr std::size_t kPool0Threads = 2;
    static constexpr std::size_t kPool1Threads = 4;

    /// The flag and the configuration text are accepted for the platform's
    /// signature; this runtime needs no configuration.
    Component_singleton(bool unused_flag, const std::string& configuration);
    ~Component_singleton();
    Component_singleton(const Component_singleton&) = delete;
    Component_singleton& operator=(const Component_singleton&) = delete;

    static bool exists() noexcept;
    static Thread_pool_factory& get_thread_pool_factory();
    static eb::com::runtime::Service_finder& get_service_finder();

    /// The client port of a found instance (for a proxy's port).
    static std::shared_ptr<cpp_binding::proxy::Client_port> client_port(const eb::com::runtime::Service_handle& handle);

    /// The live runtime core (for the runtime's own ports).
    static std::shared_ptr<Runtime_core> core();

private:
    std::shared_ptr<Runtime_core> m_core;
};

}  // namespace runtime
}  // namespace com
}  // namespace ac
