// Fuzz target: a received WebSocket text parsed into a request frame. Parsing
// must never throw; the answer frames are built from every parsed request.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Nubo/Command/WebSocketRequestObject.h"
#include "Nubo/Command/WebSocketResponseObject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Nubo::Command::WebSocketRequestObject request(text);
    if (request.isValid()) {
        Nubo::Command::WebSocketResponseObject answer(request);
        answer.toJsonString();
        request.getIntervalTimeSpan();
        request.getUpdateLimitTimeSpan();
    }
    Nubo::Command::WebSocketResponseObject::fromJsonString(text).toJsonString();
    return 0;
}
