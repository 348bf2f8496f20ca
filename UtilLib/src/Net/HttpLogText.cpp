#include "Nubo/Net/HttpLogText.h"

#include <Poco/String.h>

#include "Nubo/Net/JsonLogText.h"

namespace Nubo {
namespace Net {

namespace {
bool isCredential(const std::string& name) {
    for (const char* secret : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"}) {
        if (Poco::icompare(name, secret) == 0) return true;
    }
    return false;
}
}  // namespace

const std::string& headerValueForLog(const std::string& name, const std::string& value) {
    static const std::string hidden = HIDDEN_LOG_VALUE;
    return isCredential(name) ? hidden : value;
}

void writeHeaderFields(std::ostream& out, const Poco::Net::NameValueCollection& fields) {
    if (fields.empty()) return;
    out << '{';
    bool first = true;
    for (const auto& field : fields) {
        if (!first) out << ", ";
        first = false;
        out << '"' << field.first << "\"=\"" << headerValueForLog(field.first, field.second) << '"';
    }
    out << '}';
}

std::string bodyForLog(const char* data, std::size_t length) {
    // Cut before the credentials are hidden: a value cut off by the limit is
    // hidden up to it, and a name cut off shows no value.
    if (length <= LOG_BODY_LIMIT) return jsonTextForLog(std::string(data, length));
    return jsonTextForLog(std::string(data, LOG_BODY_LIMIT)) + "... (" + std::to_string(length) + " bytes)";
}

}  // namespace Net
}  // namespace Nubo
