#pragma once
// Sending an HTTP answer, on a connection that ends after it, so that it is
// on the wire when the call returns.

#include <cstddef>

#include <Poco/Net/HTTPServerResponse.h>

namespace Nubo {
namespace Net {

/// Sends the response's header, with the Content-Length it has, followed by
/// `size` bytes of `body`. Poco keeps what is sent in the response's buffer
/// until the request is done. When the connection ends after this answer
/// (keep-alive off), the bytes are handed to the connection before this
/// returns: such an answer is mostly one given before the request's body was
/// read whole, and it would wait until the rest of the body has been read
/// and dropped. The bytes on the wire are the same either way.
void sendResponse(Poco::Net::HTTPServerResponse& response, const char* body = nullptr, std::size_t size = 0);

}  // namespace Net
}  // namespace Nubo
