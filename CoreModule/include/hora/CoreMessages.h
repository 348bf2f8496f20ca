#pragma once

#include <memory>
#include <vector>

#include "hora/CoreMessageTypes.h"
#include "hora/CoreTypes.h"
#include "hora/ReceivedDataPrint.h"
#include "hora/TimemasterSynchData.h"
#include "zd/Message.h"

namespace hora {

// Messages of the core's queue. They are built on the producer's thread and
// then owned by the queue; only the core thread touches them afterwards. All
// start at normal priority without a transaction identifier.

using CoreMessage = zd::Message<MessageTypeCore>;

/// Data of a service resource arrived (type SERVICE_DATA_RECEIVED_EVENT).
class ServiceResourceReceivedMessage : public CoreMessage {
public:
    explicit ServiceResourceReceivedMessage(HORAServiceResource resourceId)
        : CoreMessage(MessageTypeCore::SERVICE_DATA_RECEIVED_EVENT), resourceId(resourceId) {}

    HORAServiceResource getResourceId() const { return resourceId; }

private:
    HORAServiceResource resourceId;
};

/// A received list of one service field, shared with its producer.
/// T: TimemasterSynch_Time, TimemasterSynch_Standbytime, TimemasterSynch_AtRequest,
/// Rtd2_TimezoneInformation, VerifyAuthenticTime_AtResponse or unsigned char.
template <typename T>
class ServiceResourceReceivedDataMessage : public ServiceResourceReceivedMessage {
public:
    /// A null list is replaced by an empty one: the data is never missing.
    ServiceResourceReceivedDataMessage(HORAServiceResource resourceId, std::shared_ptr<std::vector<T>> data)
        : ServiceResourceReceivedMessage(resourceId),
          data(data ? std::move(data) : std::make_shared<std::vector<T>>()) {}

    const std::shared_ptr<std::vector<T>>& getData() const { return data; }

    /// "Message(type=... id=... resource=<name> data={ 0:<element> 1:<element> })".
    void print(zd::log::LogStream& stream) const override {
        printHead(stream);
        stream << " resource=" << getResourceId() << " data={ ";
        for (size_t i = 0; i < data->size(); ++i) {
            stream << i << ":";
            printElement(stream, (*data)[i]);
            stream << " ";
        }
        stream << "})";
    }

private:
    std::shared_ptr<std::vector<T>> data;
};

/// Data to be sent for a service resource (type SERVICE_DATA_SENT_EVENT).
class ServiceResourceSentMessage : public CoreMessage {
public:
    explicit ServiceResourceSentMessage(HORAServiceResource resourceId)
        : CoreMessage(MessageTypeCore::SERVICE_DATA_SENT_EVENT), resourceId(resourceId) {}

    HORAServiceResource getResourceId() const { return resourceId; }

private:
    HORAServiceResource resourceId;
};

/// A record to write to the time master; the resource names which of the
/// three is meaningful, the other two have every member absent.
class TimemasterSynchOutputMessage : public ServiceResourceSentMessage {
public:
    explicit TimemasterSynchOutputMessage(const TimemasterSynch_NextDstChange& nextDstChange)
        : ServiceResourceSentMessage(HORAServiceResource::NEXT_DSTCHANGE), nextDstChange(nextDstChange) {}
    explicit TimemasterSynchOutputMessage(const TimemasterSynch_CustomerTimeOffset& customerTimeOffset)
        : ServiceResourceSentMessage(HORAServiceResource::CUSTOMER_OFFSET), customerTimeOffset(customerTimeOffset) {}
    explicit TimemasterSynchOutputMessage(const TimemasterSynch_AtResponse& atResponse)
        : ServiceResourceSentMessage(HORAServiceResource::TS_AT_RESPONSE), atResponse(atResponse) {}

    TimemasterSynch_CustomerTimeOffset getOffset() const { return customerTimeOffset; }
    TimemasterSynch_NextDstChange getDstChange() const { return nextDstChange; }
    TimemasterSynch_AtResponse getAtResponse() const { return atResponse; }

private:
    TimemasterSynch_CustomerTimeOffset customerTimeOffset;
    TimemasterSynch_NextDstChange nextDstChange;
    TimemasterSynch_AtResponse atResponse;
};

/// A supervision time ran out (type SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT).
/// objectId: the time type for TIMES, 0 for STANDBY_TIME.
class ServiceResourceErrorDebounceTimeoutMessage : public CoreMessage {
public:
    ServiceResourceErrorDebounceTimeoutMessage(HORAServiceResource resourceId, unsigned int objectId)
        : CoreMessage(MessageTypeCore::SERVICE_DATA_DEBOUNCE_ERROR_TIMEOUT_EVENT),
          resourceId(resourceId),
          objectId(objectId) {}

    HORAServiceResource getResourceId() const { return resourceId; }
    unsigned int getObjectId() const { return objectId; }

private:
    HORAServiceResource resourceId;
    unsigned int objectId;
};

/// Asks the core to publish on its own thread (type SERVICE_DATA_PUBLISH_EVENT).
class ServiceResourcePublishEventMessage : public CoreMessage {
public:
    ServiceResourcePublishEventMessage(OutputObjectType outputObjectType, InputInterfaceType inputInterfaceType)
        : CoreMessage(MessageTypeCore::SERVICE_DATA_PUBLISH_EVENT),
          outputObjectType(outputObjectType),
          inputInterfaceType(inputInterfaceType) {}

    OutputObjectType getOutputObjectType() const { return outputObjectType; }
    InputInterfaceType getInputInterfaceType() const { return inputInterfaceType; }

private:
    OutputObjectType outputObjectType;
    InputInterfaceType inputInterfaceType;
};

}  // namespace hora
