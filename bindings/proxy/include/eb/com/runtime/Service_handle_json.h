#pragma once
// Trace form of a found service instance:
// {"1_id":"Service_handle","2_service_id":{...},"3_instance_id":{...}}.

#include <nlohmann/json.hpp>

#include "eb/com/runtime/Service_types.h"

namespace eb {
namespace com {
namespace runtime {

void to_json(nlohmann::json& j, const Service_handle& handle);

}  // namespace runtime
}  // namespace com
}  // namespace eb
