#pragma once
// The runtime's view of one event of an offered service.
//
// Threading: the runtime calls both operations on its own threads (never from
// inside Pport::send), and only while the event is registered with its port.

#include <cstdint>
#include <vector>

#include "eb/com/Interface.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace skeleton {

class Provided_event_base : public eb::com::Interface {
public:
    ~Provided_event_base() override = default;

    /// Asks the event to send its current value (to a new subscriber).
    virtual void request_event_update() = 0;

    /// The serialization types the deployment configured for the event; 0 is
    /// the SOME/IP payload form. Nothing is sent while the list holds no 0.
    virtual void set_serialization_types(const std::vector<std::uint32_t>& types) = 0;
};

}  // namespace skeleton
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
