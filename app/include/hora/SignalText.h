#pragma once
// How a signal reads in log records: "SIGTERM (15)".

#include "zd/Signal.h"
#include "zd/log/LogStream.h"

namespace hora {

struct SignalText {
    zd::Signal signal;
};

/// Writes the signal's name, " (", its number and ")".
zd::log::LogStream& operator<<(zd::log::LogStream& stream, SignalText text);

}  // namespace hora
