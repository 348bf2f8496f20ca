#pragma once
// A unit of work handed to the message worker.

#include <Poco/Notification.h>

#include "Nubo/Util/IUncopyable.h"

namespace Nubo {
namespace Util {

/// Priority of a queued message: the lowest value is served first, and
/// among equal values the message queued first.
enum MESSAGE_PRIO : int {
    MESSAGE_PRIO_SUBSCRIPTION_CHECK = 15,
    MESSAGE_PRIO_DEFAULT = 20,
};

/// A reference-counted message (held by `Poco::AutoPtr`). Both operations
/// run on the worker thread: `processData` while the queue is open, then
/// `destroyData` in every case, also when `processData` threw and for a
/// message that is taken after the queue was closed. A message whose sender
/// waits for it must therefore release the sender in `destroyData`, and
/// may release it earlier when the hand-over stops (`releaseSender`).
class DataMessageBase : public IUncopyable, public Poco::Notification {
public:
    virtual void processData() = 0;
    virtual void destroyData() {}
    /// True for a message that changes nothing the worker's other messages
    /// read. The worker counts every other message it takes
    /// (`MessageSync::changeCount`); answers computed on the worker may be
    /// reused for as long as that count (and the data's own count of
    /// changes) stays the same.
    virtual bool onlyReads() const { return false; }
    /// The hand-over stops (`MessageSync::stop`) while this message is
    /// queued (`running` false: it will never run, only `destroyData`
    /// follows) or while the worker runs it (`running` true; the run may
    /// also have just ended). A message whose sender waits for it wakes the
    /// sender here when the sender may go on without it: a stop must not
    /// wait for work it drops, nor for work that may take long. Called once,
    /// on the stopping thread, while the worker goes on; must neither block
    /// nor throw. The base does nothing.
    virtual void releaseSender(bool running) { (void)running; }

protected:
    ~DataMessageBase() override = default;
};

}  // namespace Util
}  // namespace Nubo
