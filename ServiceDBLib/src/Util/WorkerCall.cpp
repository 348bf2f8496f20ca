/*
 * Runs a function on the MessageSync worker thread and blocks until it is done. runOnWorker calls
 * the function directly when already on the worker, since a queued message would wait for its own
 * thread. Otherwise it wraps the function in a WorkerCallMessage and hands it to sendAndWait,
 * which queues the message and waits on its wait object.
 */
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
        // m_ran is set only after work returns. If work throws, or the message is taken without
        // running, runOnWorker returns false.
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
    if (!sendAndWait(sync, new WorkerCallMessage(work, ran, new Poco::SynchronizedObject), priority, operation)) {
        return false;
    }
    return ran;
}

bool sendAndWait(MessageSync& sync, DataWaitMessageBase* created, MESSAGE_PRIO priority,
                 const std::string& operation) {
    return sendAndWait(sync, Poco::AutoPtr<DataWaitMessageBase>(created), priority, operation);
}

bool sendAndWait(MessageSync& sync, const Poco::AutoPtr<DataWaitMessageBase>& message, MESSAGE_PRIO priority,
                 const std::string& operation, const std::string& refusal) {
    const Poco::SharedPtr<Poco::SynchronizedObject> waitObject = message->getWaitObject();
    // When enqueue fails the caller does not wait. The operation name followed by the refusal text
    // is logged as a warning.
    if (!sync.enqueueDataMessage(message, priority)) {
        DB_LOG_WARNING(operation + refusal);
        return false;
    }
    // The worker signals every message it takes, also one it drops at
    // shutdown or whose work threw.
    waitObject->wait();
    return true;
}

}  // namespace Util
}  // namespace Nubo
