#pragma once
// The base of the service database's worker messages whose sender waits for
// them: the worker wakes the sender when it is done with the message.

#include <Poco/SharedPtr.h>
#include <Poco/SynchronizedObject.h>

#include "Nubo/Util/DataMessageBase.h"

namespace Nubo {
namespace Util {

/// The wait object is shared by the sender and the message; it may be empty,
/// and then nothing is signalled. A signal that comes before the sender
/// waits is kept, so the sender never misses it.
///
/// The hand-over (`Util::sendAndWait`): make the wait object, make the
/// message, `MessageSync::enqueueDataMessage`; when that fails, log
/// "<operation> Could not enqueue message!" and give up; otherwise wait on
/// the wait object without a time limit (the worker signals every message
/// it takes), then read the result the message left. A sender on the worker
/// thread must not use this. (The HTTP request handler bounds its wait for
/// its `RSIDataMessage` by a limit of its own.)
///
/// When the hand-over stops, a sender whose message is still queued is
/// woken at once and reads the result as it was before (the message never
/// runs); one whose message is running waits until the run ends, as the
/// work may use what the sender holds, unless the message says otherwise
/// (`releaseSender`).
class DataWaitMessageBase : public DataMessageBase {
public:
    explicit DataWaitMessageBase(const Poco::SharedPtr<Poco::SynchronizedObject>& waitObject)
        : m_waitObject(waitObject) {}

    void processData() override {}
    /// Signals the wait object; runs after `processData`, also when it threw,
    /// and alone for a message taken after the queue closed.
    void destroyData() override {
        if (!m_waitObject.isNull()) m_waitObject->notify();
    }

    /// Wakes the sender of a message that will not run.
    void releaseSender(bool running) override {
        if (!running && !m_waitObject.isNull()) m_waitObject->notify();
    }

    const Poco::SharedPtr<Poco::SynchronizedObject>& getWaitObject() const { return m_waitObject; }

protected:
    ~DataWaitMessageBase() override = default;

private:
    Poco::SharedPtr<Poco::SynchronizedObject> m_waitObject;
};

}  // namespace Util
}  // namespace Nubo
