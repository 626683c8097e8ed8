#pragma once
// The abort request as a file descriptor for poll(): it becomes readable when
// the request is made and stays readable (nothing ever reads it), so a wait
// that polls it with its own descriptors ends at once.
namespace platform::posix {

// -1 when the descriptor could not be made; waits then poll in slices.
int AbortWakeFd() noexcept;

} // namespace platform::posix
