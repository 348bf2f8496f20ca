#pragma once
// Building blocks of generated proxies: the proxy base that owns the proxy
// implementation of one found instance, field members (getter + notifier, or
// setter only) and method members.
//
// Threading: build and destroy a proxy on one thread (the service clients use
// their search's strand). Destroying it blocks until each notifier's strand
// ran its queued work, unless called from that strand.

#include <memory>
#include <type_traits>

#include "ac/com/cpp_binding/Find_service.h"
#include "ac/com/cpp_binding/proxy/Event.h"
#include "ac/com/cpp_binding/proxy/Method.h"
#include "ac/com/runtime/Component_singleton.h"

namespace ac {
namespace com {
namespace cpp_binding {

/// What a generated binding states about a field F:
///   using value_type = std::vector<T>;
///   using Get, Set, Notify (element tag types; `void` when absent).
template <class F>
struct Field_traits;

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace ara {
namespace com {
namespace internal {
namespace proxy {

namespace cb = ac::com::cpp_binding;

template <class S>
class Proxy {
public:
    using Impl = cb::proxy::Proxy_impl<S>;
    using Handle_type = typename Impl::Handle_type;

    explicit Proxy(const Handle_type& handle) : m_impl(std::make_unique<Impl>(handle)) {
        m_impl->logger().trace(cb::log::incidents::Service_proxy_constructed{m_impl->service_info()});
    }
    virtual ~Proxy() = default;
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    const Impl& impl() const noexcept { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

namespace detail {

/// Getter and notifier of a field with Get and Notify.
template <class F>
struct Notified_field_impl {
    using traits = cb::Field_traits<F>;
    using value_type = typename traits::value_type;
    Notified_field_impl(const cb::proxy::Rport& port, ac::com::static_thread_pool& pool)
        : getter(port), notifier(port, pool) {}
    cb::proxy::Method_impl<typename traits::Get, true, value_type()> getter;
    cb::proxy::Event_impl<typename traits::Notify> notifier;
};

template <class F>
class Notified_field {
public:
    using Impl = Notified_field_impl<F>;
    explicit Notified_field(const cb::proxy::Rport& port)
        : m_impl(std::make_unique<Impl>(
              port, ac::com::runtime::Component_singleton::get_thread_pool_factory().get_thread_pool(0))),
          m_rport(&port) {}
    virtual ~Notified_field() = default;

    void Subscribe(cb::Event_cache_update_policy policy, std::size_t cache_size) {
        trace<cb::log::incidents::Field_subscribe>();
        m_impl->notifier.subscribe(policy, cache_size);
    }
    void Unsubscribe() {
        trace<cb::log::incidents::Field_unsubscribe>();
        m_impl->notifier.unsubscribe();
    }
    cb::Subscription_state GetSubscriptionState() const noexcept { return m_impl->notifier.subscription_state(); }
    cb::proxy::Event_impl<typename cb::Field_traits<F>::Notify>& notifier() noexcept { return m_impl->notifier; }

private:
    template <class Incident>
    void trace() const {
        m_rport->logger().trace(
            Incident{m_rport->service_info(), cb::Event_traits<typename cb::Field_traits<F>::Notify>::event_index});
    }
    std::unique_ptr<Impl> m_impl;
    const cb::proxy::Rport* m_rport;
};

template <class F>
class Set_field {
public:
    using value_type = typename cb::Field_traits<F>::value_type;
    using Impl = cb::proxy::Method_impl<typename cb::Field_traits<F>::Set, true, value_type(const value_type&)>;
    explicit Set_field(const cb::proxy::Rport& port) : m_impl(std::make_unique<Impl>(port)), m_rport(&port) {}
    virtual ~Set_field() = default;

    /// Sends the new value; see Method_impl for what may throw.
    eb::com::Future<value_type> Set(const value_type& value) const { return (*m_impl)(value); }
    eb::com::Future<value_type> operator()(const value_type& value) const { return (*m_impl)(value); }

private:
    std::unique_ptr<Impl> m_impl;
    const cb::proxy::Rport* m_rport;
};

template <class F, class = void>
struct Field_base {
    using type = Notified_field<F>;
};
template <class F>
struct Field_base<F, std::enable_if_t<std::is_void<typename cb::Field_traits<F>::Notify>::value>> {
    using type = Set_field<F>;
};

}  // namespace detail

/// A field member of a generated proxy.
template <class F>
class Field : public detail::Field_base<F>::type {
public:
    using detail::Field_base<F>::type::type;
};

/// A method member of a generated proxy.
template <class M, class Signature>
class Method {
public:
    using Impl = cb::proxy::Method_impl<M, false, Signature>;
    explicit Method(const cb::proxy::Rport& port) : m_impl(std::make_unique<Impl>(port)) {}
    virtual ~Method() = default;

    template <class... Args>
    auto operator()(const Args&... args) const {
        return (*m_impl)(args...);
    }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace proxy
}  // namespace internal
}  // namespace com
}  // namespace ara
