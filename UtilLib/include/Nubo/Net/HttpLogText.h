#pragma once
// Texts of HTTP messages for the log: header fields and bodies without
// credentials, bodies cut to a bounded length.

#include <cstddef>
#include <ostream>
#include <string>

#include <Poco/Net/NameValueCollection.h>

namespace Nubo {
namespace Net {

/// The most body bytes a log record carries.
constexpr std::size_t LOG_BODY_LIMIT = 1024;

/// What a log record shows in place of a credential.
inline constexpr char HIDDEN_LOG_VALUE[] = "<hidden>";

/// The value of a header field as a log record may show it: "<hidden>" for
/// "Authorization", "Proxy-Authorization", "Cookie" and "Set-Cookie" (names
/// compared without regard to case), the value itself otherwise.
const std::string& headerValueForLog(const std::string& name, const std::string& value);

/// Writes {"Name"="value", ...} in the collection's order, the values as
/// `headerValueForLog` gives them. Nothing for an empty collection.
void writeHeaderFields(std::ostream& out, const Poco::Net::NameValueCollection& fields);

/// The first `LOG_BODY_LIMIT` bytes of `body` as `jsonTextForLog` shows them,
/// followed by "..." and the full length when it was longer.
std::string bodyForLog(const char* data, std::size_t length);
inline std::string bodyForLog(const std::string& body) { return bodyForLog(body.data(), body.size()); }

}  // namespace Net
}  // namespace Nubo
