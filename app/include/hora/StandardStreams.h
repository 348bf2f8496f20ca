#pragma once
// Keeps the numbers of the standard streams taken.

namespace hora {

/// Opens every one of the descriptors 0, 1 and 2 that is closed on
/// /dev/null (read and write). A process started with a standard stream
/// closed would otherwise hand that number to the next pipe, socket or file
/// it opens, and whatever is meant for the stream (log records on standard
/// error) would go there. Descriptors that are open stay as they are.
///
/// Throws std::system_error when /dev/null cannot be opened in the place of
/// a closed stream. Call it on the main thread before anything else opens a
/// descriptor.
void openClosedStandardStreams();

}  // namespace hora
