#pragma once
// SDL picks its audio driver when its audio first starts in a process: these
// shut SDL's audio down, once the devices the sound let go of are closed
// (SDL must not shut down under a closing), and choose the driver that starts
// with it next.

#include <string>

namespace audiotest {

// SDL's audio shut down; the next sound starts it again.
void stopAudio();
// The disk driver next, writing to `file` and taking a buffer every
// `delayMs` (0: at the pace the buffers would be heard).
void useDiskDriver(const std::string& file, int delayMs);
// The dummy driver that every test starts with.
void useDummyDriver();

}  // namespace audiotest
