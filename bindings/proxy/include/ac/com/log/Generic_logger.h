#pragma once
// The process-wide trace targets of the proxies and service searches.
//
// Threading: any thread. They live until the process ends, so reply handlers
// and cleanups may keep them by reference.

#include "ac/com/log/target/Dlt.h"

namespace ac {
namespace com {
namespace log {

class Generic_logger : public target::Dlt {
public:
    using target::Dlt::Dlt;
};

}  // namespace log

namespace cpp_binding {
/// Trace target of the proxies (log context "ACOM").
::ac::com::log::Generic_logger& logger();
}  // namespace cpp_binding

}  // namespace com
}  // namespace ac

namespace ara {
namespace com {
/// Trace target that the service clients hand to their searches (log context "ACOM").
ac::com::log::Generic_logger& logger();
}  // namespace com
}  // namespace ara
