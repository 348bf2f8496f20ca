/*
 * Sends the headers, then the body when it has bytes; the stream is flushed only when the
 * connection is not kept alive.
 */
#include "Nubo/Net/ResponseSending.h"

#include <ostream>

namespace Nubo {
namespace Net {

void sendResponse(Poco::Net::HTTPServerResponse& response, const char* body, std::size_t size) {
    std::ostream& out = response.send();
    if (size > 0) out.write(body, static_cast<std::streamsize>(size));
    if (!response.getKeepAlive()) out.flush();
}

}  // namespace Net
}  // namespace Nubo
