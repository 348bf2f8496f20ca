/*
 * Wraps two synchronous MappingServiceSubscrTrigger calls as messages for the worker thread. Each
 * message stores its inputs when it is built. When the worker calls processData, the message
 * writes the call's outcome into storage its creator supplied. The waitObject goes to
 * DataWaitMessageBase, which lets the creator block until the message has been handled.
 */
#include "RSISubscriptionMessages.h"

#include "Mapping/MappingServiceSubscrTrigger.h"

namespace Nubo {

RSISubscriptionUpdateMessage::RSISubscriptionUpdateMessage(
    Parameter* parameter, const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject)
    : DataWaitMessageBase(waitObject), m_parameter(parameter) {}

RSISubscriptionUpdateMessage::~RSISubscriptionUpdateMessage() = default;

// Reads cache, request and response from the same Parameter that receives the result. The
// Parameter is not owned here and must stay valid until this has run.
void RSISubscriptionUpdateMessage::processData() {
    m_parameter->result = Mapping::MappingServiceSubscrTrigger::fetchDataSync(
        m_parameter->cache, m_parameter->request, m_parameter->response);
}

RSISubscriptionVerifyMessage::RSISubscriptionVerifyMessage(JSONDataCache::JSONDataCache& cache,
                                                           const Command::UrlPath& path,
                                                           const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject,
                                                           bool* result)
    : DataWaitMessageBase(waitObject), m_cache(cache), m_path(path), m_result(result) {}

RSISubscriptionVerifyMessage::~RSISubscriptionVerifyMessage() = default;

// m_result must point to a bool that outlives the message. It is written only here.
void RSISubscriptionVerifyMessage::processData() {
    *m_result = Mapping::MappingServiceSubscrTrigger::verifySubscriptionDestSync(m_cache, m_path);
}

}  // namespace Nubo
