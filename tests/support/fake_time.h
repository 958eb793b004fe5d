// libfaketime preloaded into the real program, for tests that need the
// door's clock to run fast (its poll and sleep timeouts with it) rather than
// wait in real time.
#pragma once

#include <string>

namespace testing_support {

struct FakeTimePreload {
  std::string preload;   // the LD_PRELOAD value
  std::string unusable;  // why not, when it cannot drive the door
};

// Once per run: where libfaketime is, and whether the door starts with it
// preloaded and FAKETIME set to faketime (a node without a drop file ends at
// once with code 5). Later calls give the first answer.
const FakeTimePreload& FakeTimeForTheDoor(const std::string& faketime);

}  // namespace testing_support
