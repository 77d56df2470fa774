// Watches the malloc family as seen from the gateway and the training core
// (the test binary is linked with --wrap for malloc, calloc, realloc and
// free), and can make one chosen allocation fail.
#ifndef QUELB_ALLOC_TRACKER_H
#define QUELB_ALLOC_TRACKER_H

namespace alloc_tracker {

// False where the build does not wrap the allocator.
bool available();

// Start watching; when fail_at >= 0, the allocation with that 0-based
// number (counted from now) returns null.
void start(long fail_at = -1);
void stop();

// Whether the chosen allocation was reached and refused.
bool injected();

// Blocks allocated while watching and not yet released.
long live();

} // namespace alloc_tracker

#endif
