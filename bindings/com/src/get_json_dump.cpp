#include "ac/com/json/serialization/Serialization_helper.h"

namespace ac {
namespace com {
namespace json {
namespace serialization {
namespace detail {

// The output is compact (indent -1). The strict handler throws on invalid UTF-8 in strings, and
// the caller then gets the error's message instead of JSON.
std::string get_json_dump(const nlohmann::json& record) {
    try {
        return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& e) {
        const char* text = e.what();
        return text != nullptr ? std::string(text) : std::string();
    }
}

}  // namespace detail
}  // namespace serialization
}  // namespace json
}  // namespace com
}  // namespace ac
