#pragma once
// Lets a test make one allocation fail. The program that links this replaces
// the global operator new and delete (with malloc and free), so it is a
// test program of its own.

namespace allocation_testing {

/// The next allocation by operator new on the calling thread throws
/// `std::bad_alloc`; the ones after it succeed again.
void failNextAllocation();
/// The same for the next `count` allocations on the calling thread.
void failNextAllocations(int count);

}  // namespace allocation_testing
