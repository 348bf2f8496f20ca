#pragma once
// Trace records that only the proxies' sample caches write.

#include "ac/com/cpp_binding/log/incidents.h"

namespace ac {
namespace com {
namespace cpp_binding {
namespace log {
namespace incidents {

namespace kinds {
struct Event_update_when_not_subscribed {
    static constexpr const char* name = "Event_update_when_not_subscribed";
    static constexpr ara::log::LogLevel level = ara::log::LogLevel::kError;
};
struct Event_cache_update {
    static constexpr const char* name = "Event_cache_update";
    static constexpr ara::log::LogLevel level = ara::log::LogLevel::kInfo;
};
}  // namespace kinds

using Event_update_when_not_subscribed = Event_incident<kinds::Event_update_when_not_subscribed>;
using Event_cache_update = Event_incident<kinds::Event_cache_update>;

}  // namespace incidents
}  // namespace log
}  // namespace cpp_binding
}  // namespace com
}  // namespace ac
