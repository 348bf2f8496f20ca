#pragma once
// The trace target of skeletons: the process-wide target of the binding.

#include "ac/com/cpp_binding/skeleton/Pport.h"
#include "ac/com/log/Generic_logger.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

inline ::ac::com::log::target::Dlt& trace_target(const Pport& /*port*/) { return cpp_binding::logger(); }

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
