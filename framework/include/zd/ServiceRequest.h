#pragma once
// One open request of a service client, kept until it is answered, times out
// or the client drops its open requests.

#include <cstdint>
#include <functional>
#include <utility>

#include "zd/TransactionId.h"

namespace zd {

/// Identifier of an open request; each client numbers its own.
using ServiceRequestId = std::uint16_t;

/// `F` is the completion handle of the request, `D` the data its callback
/// receives. Moved, never copied; destroying it calls neither the callback
/// nor anything of the handle.
template <typename F, typename D>
struct ServiceRequest {
    ServiceRequestId requestId = 0;
    TransactionId transactionId;
    std::function<void(TransactionId, D)> callback;
    F completion;

    ServiceRequest() = default;
    ServiceRequest(ServiceRequestId id, TransactionId tid, std::function<void(TransactionId, D)> cb)
        : requestId(id), transactionId(tid), callback(std::move(cb)) {}
    ServiceRequest(ServiceRequest&&) noexcept = default;
    ServiceRequest& operator=(ServiceRequest&&) noexcept = default;
    ServiceRequest(const ServiceRequest&) = delete;
    ServiceRequest& operator=(const ServiceRequest&) = delete;
};

}  // namespace zd
