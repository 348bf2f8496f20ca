#pragma once
// Runs a piece of work on the service database's worker thread and waits
// for it.

#include <functional>
#include <string>

#include "Nubo/Util/MessageSync.h"

namespace Nubo {
namespace Util {

/// Runs `work` directly when the caller is the worker of `sync` (it would
/// otherwise wait for itself); else queues it at `priority` and blocks until
/// the worker has run it. False, with the warning "<operation> Could not
/// enqueue message!", when the queue is closed, and also when the worker
/// dropped the work at shutdown or the work threw there (the worker logs
/// that); `work` itself reports its result through what it captures.
bool runOnWorker(MessageSync& sync, const std::function<void()>& work, MESSAGE_PRIO priority,
                 const std::string& operation);

}  // namespace Util
}  // namespace Nubo
