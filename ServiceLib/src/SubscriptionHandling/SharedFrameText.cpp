/*
 * Lets a scope on one thread share the JSON text of a frame: nested scopes form a per-thread chain
 * through `current`, and `textOf` serializes again only when the frame differs from the one cached
 * in the innermost scope.
 */
#include "SubscriptionHandling/SharedFrameText.h"

namespace Nubo {
namespace Service {

namespace {
thread_local SharedFrameText* current = nullptr;
}

SharedFrameText::SharedFrameText() : m_outer(current) { current = this; }

SharedFrameText::~SharedFrameText() { current = m_outer; }

const std::string& SharedFrameText::textOf(const Frame& frame, std::string& buffer) {
    SharedFrameText* scope = current;
    // Outside any scope nothing is cached: the text goes into the caller's buffer.
    if (scope == nullptr) {
        buffer = frame->toJsonString();
        return buffer;
    }
    if (scope->m_frame.get() != frame.get()) {
        scope->m_text = frame->toJsonString();
        scope->m_frame = frame;
    }
    return scope->m_text;
}

}  // namespace Service
}  // namespace Nubo
