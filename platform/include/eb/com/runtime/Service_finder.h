#pragma once
// Service discovery of the runtime.
//
// Threading: `start_search` from any thread. The callback runs on the
// runtime's finder thread: once with the current list when the search
// starts (possibly empty) and again with the complete current list after
// every offer or stop of a matching instance. Its return value is ignored.
// Releasing the subscription handle ends the search; once the handle's
// destructor returned, the callback is not called again (destroying the
// handle from inside the callback itself is allowed).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eb/com/runtime/Service_types.h"

namespace eb {
namespace com {
namespace runtime {

class Service_finder {
public:
    class Subscription_handle {
    public:
        virtual ~Subscription_handle() = default;
    };
    using Callback = std::function<bool(std::vector<Service_handle>)>;

    virtual ~Service_finder() = default;
    virtual std::shared_ptr<Subscription_handle> start_search(Callback callback, const std::string& interface_name,
                                                              const Instance_id& instance) = 0;
};

}  // namespace runtime
}  // namespace com
}  // namespace eb
