#pragma once
// Routes the requests of a provided port to the methods registered by index
// and runs them on the skeleton's method processor.
//
// A request counts as running from its arrival until its answer is sent or
// abandoned: the reply function handed to the method keeps the request
// counted until it is destroyed. `stop` waits for every running request, so
// the skeleton may be destroyed once it returns.
//
// Threading:
// - Construction, start, stop: the skeleton owner's thread. stop may also be
//   called from inside a request (it then does not wait for that request).
// - register_method / unregister_method: any thread.
// - Method entries run on the processor's threads.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "ac/com/cpp_binding/skeleton/Method_processor.h"
#include "ac/com/cpp_binding/skeleton/Pport.h"
#include "eb/com/runtime/Service_types.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

/// The request entry of one method: call id, reply function, payload.
using Method_entry = std::function<void(std::uint16_t, Reply_function, eb::com::runtime::Serialized_payload)>;

class Method_dispatcher : public std::enable_shared_from_this<Method_dispatcher> {
public:
    /// Create with std::make_shared. `port` must stay alive until `stop`
    /// has returned; after that the dispatcher never touches it again, so a
    /// request thread may hold the dispatcher past the port's end.
    Method_dispatcher(Pport& port, std::unique_ptr<Method_processor> processor);
    ~Method_dispatcher();
    Method_dispatcher(const Method_dispatcher&) = delete;
    Method_dispatcher& operator=(const Method_dispatcher&) = delete;

    Pport& port() const noexcept { return m_port; }
    std::uint8_t processing_mode() const noexcept { return m_processor->processing_mode(); }

    void register_method(std::uint16_t method_index, Method_entry entry);
    void unregister_method(std::uint16_t method_index);

    /// Dispatches requests from now on.
    void start();
    /// Dispatches no more requests and waits until the running ones are done.
    void stop();
    bool started() const;
    /// Requests dispatched and not yet answered or abandoned.
    std::size_t running_requests() const;

    /// A request from the runtime. Dropped (its reply function destroyed
    /// uncalled) when the dispatcher is stopped or the method is unknown.
    void dispatch(std::uint16_t method_index, std::uint16_t call_id, Reply_function reply,
                  eb::com::runtime::Serialized_payload payload);

private:
    struct Request_count {
        mutable std::mutex mutex;
        std::condition_variable idle;
        std::size_t running = 0;
    };

    Pport& m_port;
    std::unique_ptr<Method_processor> m_processor;
    std::shared_ptr<Request_count> m_count = std::make_shared<Request_count>();
    mutable std::mutex m_mutex;
    bool m_started = false;
    bool m_attached = false;  // the port holds our request handler
    std::map<std::uint16_t, Method_entry> m_methods;
};

/// Base of a skeleton method: registers its entry with the dispatcher under
/// its index and unregisters it when destroyed.
class Method_impl_base {
public:
    Method_impl_base(std::uint16_t method_index, Method_entry entry, Method_dispatcher& dispatcher);
    virtual ~Method_impl_base();
    Method_impl_base(const Method_impl_base&) = delete;
    Method_impl_base& operator=(const Method_impl_base&) = delete;

    std::uint16_t method_index() const noexcept { return m_method_index; }
    Method_dispatcher& dispatcher() const noexcept { return m_dispatcher; }

    /// Answers a request with `code` and the bytes of `buffer`.
    static void reply_method(const Reply_function& reply, const eb::com::runtime::Shared_bytes& buffer,
                             std::uint8_t code);

private:
    std::uint16_t m_method_index;
    Method_dispatcher& m_dispatcher;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
