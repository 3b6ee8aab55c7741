#pragma once
// glibc's allocator raises its mmap threshold to the size of every large block freed (up to
// 32 MiB) and then leaves up to twice that much free memory at the top of each arena. The threads
// that come and go with every recording (capture, encoding, the join, the upload) each allocate and
// free megabytes in their arena, and over a day of recordings more and more of the (up to 8 per
// core) arenas keep theirs: the idle application grew by about 5 MiB with every one-minute
// recording, captions on or off. Fixed thresholds stop the raise: large blocks get mappings of their
// own that go back to the system when freed, and every arena gives back a free top above 128 KiB.
// Main thread, once, before other threads start; false where the allocator is not glibc's (a
// sanitizer's own takes no such settings).
namespace welm {

bool useSteadyAllocator();

}  // namespace welm
