#include "ara/stm/component_client.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ara/log/logging.h"
#include "ara/stm/testing.h"

namespace ara {
namespace stm {

// State of one client, shared by its ComponentClient and its worker thread; the queue and stopping
// flag are guarded by mutex.
struct ComponentClient::Impl {
    struct Request {
        unsigned int sequenceNumber;
        std::string state;
    };

    std::string name;
    ComponentStateHandler handler;
    // Passed to the handler; set only after the ComponentClient exists and before the thread
    // starts.
    const ComponentClient* owner = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> requests;
    // Set by the destructor; the worker checks it before taking a request, so queued requests are
    // abandoned, not drained.
    bool stopping = false;
    std::thread thread;

    // Notifies after unlocking so the woken worker does not block straight away on the mutex.
    void push(Request request) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(std::move(request));
        }
        wake.notify_one();
    }

    void run();
};

namespace {

ara::log::Logger& logger() { return ara::log::CreateLogger("STM", "state management"); }

// Process-wide view of state management: the registered clients, what the
// tests asked for and what the components confirmed.
struct Registry {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<ComponentClient::Impl*> clients;
    // sent counts requests queued, done those handled or dropped; both are guarded by the registry
    // mutex.
    std::size_t sent = 0;
    std::size_t done = 0;
    // controlled enables recording of confirmations; initialOn decides whether new clients get the
    // initial kOn.
    bool controlled = false;
    bool initialOn = true;
    std::vector<testing::Confirmation> confirmations;

    void finished(std::size_t count) {
        // A zero count would change nothing, so the wakeup is skipped.
        if (count == 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            done += count;
        }
        changed.notify_all();
    }

    // Counts the request as sent before it is queued, so `done` never passes `sent`.
    void send(ComponentClient::Impl& client, unsigned int sequenceNumber, const std::string& state) {
        // Both callers hold the registry mutex, which guards sent.
        ++sent;
        client.push({sequenceNumber, state});
    }
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

// The handler runs without any lock held, so it may call ConfirmComponentState, which takes the
// registry mutex. Its exceptions are logged and swallowed, so the thread keeps running and every
// taken request still ends in finished(1).
void ComponentClient::Impl::run() {
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !requests.empty(); });
            // Stop wins over queued requests; the destructor counts those itself.
            if (stopping) {
                return;
            }
            request = std::move(requests.front());
            requests.pop_front();
        }
        logger().LogInfo() << "Component state request: component=" << name
                           << " seqNmbr=" << request.sequenceNumber << " state=" << request.state;
        try {
            handler(*owner, request.sequenceNumber, request.state);
        } catch (const std::exception& e) {
            logger().LogError() << "Component state handler of " << name << " threw: " << e.what();
        } catch (...) {
            logger().LogError() << "Component state handler of " << name << " threw";
        }
        registry().finished(1);
    }
}

ComponentClient::ComponentClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Unregistering first stops raise from queueing here; clearing the queue under its lock fixes how
// many requests are dropped; join waits for a handler already running, which reports its own
// finish. Example: one request running and two queued give finished(1) from the worker and
// finished(2) here.
ComponentClient::~ComponentClient() {
    auto& reg = registry();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.clients.erase(std::remove(reg.clients.begin(), reg.clients.end(), impl_.get()), reg.clients.end());
    }
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        dropped = impl_->requests.size();
        impl_->requests.clear();
    }
    impl_->wake.notify_one();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    reg.finished(dropped);
}

const std::string& ComponentClient::ComponentName() const { return impl_->name; }

ComponentClientReturnType ComponentClient::ConfirmComponentState(unsigned int sequenceNumber,
                                                                 const std::string& componentState,
                                                                 ComponentClientReturnType result) const {
    // The passed result is logged and recorded, but the call returns kSuccess regardless.
    logger().LogInfo() << "Component state confirmed: component=" << impl_->name << " seqNmbr=" << sequenceNumber
                       << " state=" << componentState << " result=" << static_cast<int>(result);
    auto& reg = registry();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        if (reg.controlled) {
            reg.confirmations.push_back({impl_->name, sequenceNumber, componentState, result});
        }
    }
    // Woken even when nothing was recorded; waiters just recheck.
    reg.changed.notify_all();
    return ComponentClientReturnType::kSuccess;
}

std::unique_ptr<ComponentClient> createComponentClient(const std::string& componentName,
                                                       ComponentStateHandler handler) {
    auto impl = std::make_unique<ComponentClient::Impl>();
    impl->name = componentName;
    impl->handler = std::move(handler);
    ComponentClient::Impl* raw = impl.get();
    std::unique_ptr<ComponentClient> client(new ComponentClient(std::move(impl)));
    raw->owner = client.get();
    // The thread starts only after owner is set, so the handler never sees a null owner.
    raw->thread = std::thread([raw] { raw->run(); });

    auto& reg = registry();
    // Registration and the initial request happen under the registry lock, so sent already counts
    // the kOn when waitDelivered next looks.
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.clients.push_back(raw);
    if (reg.initialOn) {
        reg.send(*raw, 1, "kOn");
    }
    return client;
}

namespace testing {

// Clears earlier confirmations; sent and done are not reset, so waitDelivered also covers requests
// from before the control.
StmControl::StmControl(bool initialOn) {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.controlled = true;
    reg.initialOn = initialOn;
    reg.confirmations.clear();
}

// Restores the defaults: no recording and an initial kOn for new clients.
StmControl::~StmControl() {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.controlled = false;
    reg.initialOn = true;
    reg.confirmations.clear();
}

bool StmControl::raise(const std::string& component, unsigned int sequenceNumber, const std::string& state) {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    bool reached = false;
    // Every live client with the name gets the request, so duplicate names each receive it; false
    // means no client matched.
    for (auto* client : reg.clients) {
        if (client->name == component) {
            reg.send(*client, sequenceNumber, state);
            reached = true;
        }
    }
    return reached;
}

bool StmControl::waitDelivered(int timeoutMs) const {
    auto& reg = registry();
    std::unique_lock<std::mutex> lock(reg.mutex);
    // True once every request sent to any client has been handled or dropped.
    return reg.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return reg.done >= reg.sent; });
}

bool StmControl::waitForConfirmations(std::size_t count, int timeoutMs) const {
    auto& reg = registry();
    std::unique_lock<std::mutex> lock(reg.mutex);
    return reg.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return reg.confirmations.size() >= count; });
}

std::vector<Confirmation> StmControl::confirmations() const {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.confirmations;
}

std::size_t StmControl::liveClients() const {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.clients.size();
}

}  // namespace testing
}  // namespace stm
}  // namespace ara
