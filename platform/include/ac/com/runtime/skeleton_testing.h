#pragma once
// Test control of the runtime's side of provided ports: the calls the runtime
// makes into the events of an existing port, addressed by service and
// instance. Each returns false when no port of the instance exists or the
// event index is not registered.
//
// Threading: any thread; the event is called on the caller's thread.

#include <cstdint>
#include <string>
#include <vector>

namespace ac {
namespace com {
namespace runtime {
namespace testing {

bool set_serialization_types(const std::string& service, const std::string& instance, std::uint16_t event_index,
                             const std::vector<std::uint32_t>& types);

bool request_event_update(const std::string& service, const std::string& instance, std::uint16_t event_index);

}  // namespace testing
}  // namespace runtime
}  // namespace com
}  // namespace ac
