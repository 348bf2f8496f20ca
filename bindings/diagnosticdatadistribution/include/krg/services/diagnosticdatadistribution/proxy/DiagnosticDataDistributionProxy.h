#pragma once
// Proxy of the diagnostic data distribution service, built on one found
// instance: the field `dataValuesHash` and the two methods.
//
// Threading: build and destroy on one thread, never from inside one of the
// proxy's own handlers (the destructor waits for the field's strand). Calls
// from any thread; replies and their continuations run on the runtime's
// reply thread; the receive handler runs on the field's strand (pool 0).

#include <cstdint>
#include <functional>
#include <vector>

#include "ac/com/cpp_binding/Find_service_traced.h"
#include "ac/com/cpp_binding/proxy/Tlv_traits.h"
#include "ara/com/internal/proxy/Proxy.h"
#include "krg/services/diagnosticdatadistribution/DiagnosticDataDistribution.h"

namespace ac {
namespace com {
namespace cpp_binding {

namespace ddd_detail {
using S = krg::services::diagnosticdatadistribution::DiagnosticDataDistribution;
}

template <>
struct Service_traits<ddd_detail::S> {
    static constexpr const char* interface_name = ddd_detail::S::service_name;
    static connector::Service_interface_description description() { return {1, 3}; }
};

template <>
struct Event_traits<ddd_detail::S::dataValuesHash::Notify>
    : proxy::Tlv_event_traits<ddd_detail::S::dataValuesHash::Notify, ddd_detail::S::dataValuesHash::value_type> {};
template <>
struct Method_traits<ddd_detail::S::dataValuesHash::Get>
    : proxy::Tlv_field_method_traits<ddd_detail::S::dataValuesHash::Get, ddd_detail::S::dataValuesHash::value_type> {};
template <>
struct Field_traits<ddd_detail::S::dataValuesHash> {
    using value_type = ddd_detail::S::dataValuesHash::value_type;
    using Get = ddd_detail::S::dataValuesHash::Get;
    using Set = void;
    using Notify = ddd_detail::S::dataValuesHash::Notify;
};

/// Both methods answer one record, traced by itself.
template <class M>
struct Ddd_method_traits : proxy::Untagged_method_traits<M, typename M::Output> {
    static const krg::services::diagnosticdatadistribution::datatypes::DT_DiagnosticValuesResultType& traced(
        const typename M::Output& output) {
        return output.result;
    }
};
template <>
struct Method_traits<ddd_detail::S::getDiagnosticData> : Ddd_method_traits<ddd_detail::S::getDiagnosticData> {};
template <>
struct Method_traits<ddd_detail::S::getDiagnosticDataValues>
    : Ddd_method_traits<ddd_detail::S::getDiagnosticDataValues> {};

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac

namespace krg {
namespace services {
namespace diagnosticdatadistribution {
namespace proxy {

class DiagnosticDataDistributionProxy : public ara::com::internal::proxy::Proxy<DiagnosticDataDistribution> {
public:
    using Output = DiagnosticValues_output;

    /// Starts a search for instances (`eb::com::runtime::Instance_id::Any`
    /// for every one); `handler` gets the complete current list whenever it
    /// changes, on the search's strand.
    static ac::com::cpp_binding::Find_service_handle StartFindService(
        std::function<void(std::vector<Handle_type>)> handler, const eb::com::runtime::Instance_id& instance,
        ac::com::log::Generic_logger& logger) {
        return ac::com::cpp_binding::start_find_service_traced<DiagnosticDataDistribution>(std::move(handler),
                                                                                            instance, logger);
    }
    static void StopFindService(ac::com::cpp_binding::Find_service_handle handle) {
        ac::com::cpp_binding::stop_find_service_traced<DiagnosticDataDistribution>(std::move(handle),
                                                                                   ac::com::cpp_binding::logger());
    }

    /// Builds the members in declaration order; a failure destroys those
    /// already built and reaches the caller.
    explicit DiagnosticDataDistributionProxy(const Handle_type& handle)
        : Proxy(handle), dataValuesHash(impl()), getDiagnosticData(impl()), getDiagnosticDataValues(impl()) {}

    ara::com::internal::proxy::Field<DiagnosticDataDistribution::dataValuesHash> dataValuesHash;
    ara::com::internal::proxy::Method<DiagnosticDataDistribution::getDiagnosticData,
                                      Output(std::uint32_t, std::uint32_t)>
        getDiagnosticData;
    /// Throws ac::com::Service_not_available_exception while the instance is
    /// not offered; every later failure arrives through the future.
    ara::com::internal::proxy::Method<DiagnosticDataDistribution::getDiagnosticDataValues,
                                      Output(std::uint32_t, datatypes::DT_ListOfIds)>
        getDiagnosticDataValues;
};

}  // namespace proxy
}  // namespace diagnosticdatadistribution
}  // namespace services
}  // namespace krg
