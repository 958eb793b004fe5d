// libfaketime preloaded into the real program, so a test can run the door's
// clock fast: poll and sleep timeouts shrink with it. Found through CMake;
// a build without it, or a door that does not start with it, says why.
#pragma once

#include <string>

namespace testing_support {

struct FastClockPreload {
  std::string preload;   // for LD_PRELOAD
  std::string unusable;  // why not, when it cannot drive the door
};

// Worked out once per test program: the door is started with it once.
const FastClockPreload& FastClockForTheDoor();

}  // namespace testing_support
