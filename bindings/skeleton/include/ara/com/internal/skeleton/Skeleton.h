#pragma once
// Base of generated skeletons: owns the runtime side of the skeleton.
//
// Threading: the owner's thread.

#include <memory>
#include <string>
#include <utility>

#include "ac/com/cpp_binding/Method_call_processing_mode.h"
#include "ac/com/cpp_binding/log/incidents.h"
#include "ac/com/cpp_binding/skeleton/Skeleton_impl.h"
#include "ac/com/exceptions.h"
#include "ac/com/log/Generic_logger.h"
#include "eb/com/runtime/Service_types.h"

namespace ara {
namespace com {
namespace internal {
namespace skeleton {

template <class S>
class Skeleton {
public:
    /// Throws ac::com::Invalid_argument_exception (traced as a fatal
    /// Service_instantiation_error) when the runtime refuses the instance.
    Skeleton(eb::com::runtime::Instance_id instance, ac::com::cpp_binding::Method_call_processing_mode mode) {
        eb::com::runtime::Instance_id copy = instance;
        try {
            m_impl = std::make_unique<ac::com::cpp_binding::skeleton::Skeleton_impl<S>>(std::move(copy), mode);
        } catch (const ac::com::Invalid_argument_exception& e) {
            ara::com::logger().trace(
                ac::com::cpp_binding::log::incidents::Service_instantiation_error{instance.to_string()},
                std::string(e.what()));
            throw;
        }
    }
    virtual ~Skeleton() = default;
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    void offer_service() { m_impl->offer_service(); }
    void stop_offer_service() { m_impl->stop_offer_service(); }

protected:
    ac::com::cpp_binding::skeleton::Skeleton_impl<S>& impl() noexcept { return *m_impl; }

    /// For the destructor of a generated skeleton: stops a running offer and
    /// waits for running requests before the fields go. Never throws.
    void stop_if_offered() noexcept {
        try {
            if (m_impl && m_impl->offered()) m_impl->stop_offer_service();
        } catch (...) {
        }
    }

private:
    std::unique_ptr<ac::com::cpp_binding::skeleton::Skeleton_impl<S>> m_impl;
};

}  // namespace skeleton
}  // namespace internal
}  // namespace com
}  // namespace ara
