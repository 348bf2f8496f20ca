#include "Nubo/Util/WorkerCall.h"

#include <Poco/Thread.h>

#include "JSONDataCache/DBData/DBLog.h"
#include "Nubo/Util/DataWaitMessageBase.h"

namespace Nubo {
namespace Util {

namespace {

class WorkerCallMessage : public DataWaitMessageBase {
public:
    WorkerCallMessage(const std::function<void()>& work, bool& ran,
                      const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject)
        : DataWaitMessageBase(waitObject), m_work(work), m_ran(ran) {}

    void processData() override {
        m_work();
        m_ran = true;
    }

protected:
    ~WorkerCallMessage() override = default;

private:
    // Both belong to the sender, which waits until the worker is done.
    const std::function<void()>& m_work;
    bool& m_ran;
};

}  // namespace

bool runOnWorker(MessageSync& sync, const std::function<void()>& work, MESSAGE_PRIO priority,
                 const std::string& operation) {
    if (Poco::Thread::currentTid() == sync.getWorkerTID()) {
        work();
        return true;
    }
    bool ran = false;
    Poco::SharedPtr<Poco::SynchronizedObject> waitObject = new Poco::SynchronizedObject;
    Poco::AutoPtr<DataMessageBase> message(new WorkerCallMessage(work, ran, waitObject));
    if (!sync.enqueueDataMessage(message, priority)) {
        DB_LOG_WARNING(operation + " Could not enqueue message!");
        return false;
    }
    message = nullptr;
    waitObject->wait();
    return ran;
}

}  // namespace Util
}  // namespace Nubo
