#pragma once
// The incidents that the platform-facing skeleton and proxy layers write.

#include "ac/com/cpp_binding/log/incidents.h"

namespace ara {
namespace com {
namespace log {
namespace incidents {

using ac::com::cpp_binding::log::incidents::Field_subscribe;
using ac::com::cpp_binding::log::incidents::Field_unsubscribe;
using ac::com::cpp_binding::log::incidents::Offer_service;
using ac::com::cpp_binding::log::incidents::Service_instantiation_error;
using ac::com::cpp_binding::log::incidents::Stop_offer_service;

}  // namespace incidents
}  // namespace log
}  // namespace com
}  // namespace ara
