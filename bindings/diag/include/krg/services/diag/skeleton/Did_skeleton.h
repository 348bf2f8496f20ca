#pragma once
// The skeleton of a UDS data identifier interface `I`: offered under an
// instance, it hands each `Cancel` (method 0) and `Read` (method 1) to the
// implementation's override and answers from the returned future:
//   0     the result (`Read`: the encoded `Read::Output`; `Cancel`: empty);
//   2     `UDSServiceFailed`, with its one-byte response code;
//   0x80  an argument that fails to decode (the override is not called);
//   0x01  any other failure: the override throws, returns no future, or its
//         future ends in another exception or a broken promise.
// Every step is traced on the binding's log.
//
// Use: derive, override `Cancel` and `Read`, then OfferService(). Stop the
// offer before destroying the object; the destructor of this base stops a
// running offer as a last resort, which is too late for a derived class whose
// members the running requests use.
//
// Threading: construction, OfferService, StopOfferService and destruction on
// the owner's thread. With processing mode 1 the overrides run on the
// binding's request threads, several at a time (also two calls of one method).

#include <future>

#include "ac/com/cpp_binding/Method_call_processing_mode.h"
#include "ara/com/internal/skeleton/Method.h"
#include "ara/com/internal/skeleton/Skeleton.h"
#include "eb/com/Future.h"
#include "eb/com/runtime/Service_types.h"
#include "krg/services/diag/Uds_did.h"

/// What the provided port of a data identifier interface is told: no events,
/// two methods.
#define HORA_DID_PROVIDED_SERVICE(INTERFACE)                                                 \
    namespace ac {                                                                           \
    namespace com {                                                                          \
    namespace cpp_binding {                                                                  \
    namespace skeleton {                                                                     \
    template <>                                                                              \
    struct Provided_service_traits<INTERFACE> {                                              \
        static constexpr const char* service_name = INTERFACE::service_name;                 \
        static connector::Service_interface_description description() { return {0, 2}; }   \
    };                                                                                       \
    }                                                                                        \
    }                                                                                        \
    }                                                                                        \
    }

namespace krg {
namespace services {
namespace diag {
namespace skeleton {

template <class I>
class Did_skeleton : public ara::com::internal::skeleton::Skeleton<I> {
    using Base = ara::com::internal::skeleton::Skeleton<I>;

public:
    using Interface = I;

    /// Throws ac::com::Invalid_argument_exception when the runtime refuses
    /// the instance. Not offered afterwards.
    Did_skeleton(eb::com::runtime::Instance_id instance, ac::com::cpp_binding::Method_call_processing_mode mode)
        : Base(std::move(instance), mode),
          m_cancel(this->impl().dispatcher(), [this](const MetaInfo& metaInfo) { return Cancel(metaInfo); }),
          m_read(this->impl().dispatcher(), [this](const MetaInfo& metaInfo) { return Read(metaInfo); }) {}
    ~Did_skeleton() override { this->stop_if_offered(); }

    virtual eb::com::Future<void> Cancel(const MetaInfo& metaInfo) = 0;
    virtual eb::com::Future<typename I::Read::Output> Read(const MetaInfo& metaInfo) = 0;

    void OfferService() { this->offer_service(); }
    void StopOfferService() { this->stop_offer_service(); }

private:
    ara::com::internal::skeleton::Method<typename I::Cancel, MetaInfo> m_cancel;
    ara::com::internal::skeleton::Method<typename I::Read, MetaInfo> m_read;
};

}  // namespace skeleton
}  // namespace diag
}  // namespace services
}  // namespace krg
