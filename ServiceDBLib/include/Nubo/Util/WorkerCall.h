#pragma once
// Runs a piece of work on the service database's worker thread and waits
// for it.

#include <functional>
#include <string>

#include "Nubo/Util/DataWaitMessageBase.h"
#include "Nubo/Util/MessageSync.h"

namespace Nubo {
namespace Util {

/// Runs `work` directly when the caller is the worker of `sync` (it would
/// otherwise wait for itself); else queues it at `priority` and blocks until
/// the worker has run it. False, with the warning "<operation> Could not
/// enqueue message!", when the queue is closed, and also when the work
/// was dropped at a stop of the hand-over (the caller is then released at
/// once) or threw (the worker logs that); `work` itself reports its result
/// through what it captures. Work the worker is already running is waited
/// for, also at a stop: it may use what the caller holds.
/// The hand-over of a waiting message (which must carry a wait object, and
/// which this call owns): queues it at `priority` and blocks until the worker
/// is done with it, or until a stop of the hand-over releases it (see
/// `DataWaitMessageBase`). False, with the warning "<operation> Could not
/// enqueue message!", when the queue is closed; the sender then does not
/// wait. Never from the worker thread itself.
bool sendAndWait(MessageSync& sync, DataWaitMessageBase* message, MESSAGE_PRIO priority,
                 const std::string& operation);
/// The same hand-over for a sender that keeps its own reference to the
/// message, so it can still read what the message holds after the wait,
/// whatever the worker did with its reference meanwhile. The refusal warning
/// is `operation` followed by `refusal`.
bool sendAndWait(MessageSync& sync, const Poco::AutoPtr<DataWaitMessageBase>& message, MESSAGE_PRIO priority,
                 const std::string& operation, const std::string& refusal = " Could not enqueue message!");

bool runOnWorker(MessageSync& sync, const std::function<void()>& work, MESSAGE_PRIO priority,
                 const std::string& operation);

}  // namespace Util
}  // namespace Nubo
