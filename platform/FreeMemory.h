#pragma once
// Gives the heap's free pages back to the system. The C library keeps what
// a thread freed for that thread's next allocations, one pool per thread: a
// server whose large requests land on different threads keeps the peak of
// each of them, and its resident size grows with every thread that served
// one, although nothing of the requests is left.
namespace platform {

void ReturnFreeMemory();

} // namespace platform
