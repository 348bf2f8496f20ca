#pragma once
// Identifies one service instance in trace records.

#include <string>

namespace ac {
namespace com {
namespace cpp_binding {

struct Service_info {
    std::string service_id;   ///< interface name, e.g. "krg::services::time::Time"
    std::string instance_id;  ///< instance identifier text
};

}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
