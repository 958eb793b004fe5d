#include "support/fast_clock.h"

#include <link.h>

#include <chrono>
#include <filesystem>

#include "support/door_node.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

constexpr const char* kFakeTimeLibrary = CASKRO_FAKETIME_LIBRARY;

// The sanitizer runtime, when this build has one as a shared library: it
// must come before libfaketime in the preload list, or it refuses to start.
std::string SanitizerRuntime() {
  std::string found;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* into) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("/libasan.so") != std::string::npos) *static_cast<std::string*>(into) = name;
        return 0;
      },
      &found);
  return found;
}

}  // namespace

const FastClockPreload& FastClockForTheDoor() {
  static const FastClockPreload clock = [] {
    FastClockPreload result;
    if (*kFakeTimeLibrary == '\0' || !std::filesystem::exists(kFakeTimeLibrary)) {
      result.unusable = "no libfaketime (Debian package libfaketime)";
      return result;
    }
    const std::string sanitizer = SanitizerRuntime();
    result.preload = (sanitizer.empty() ? "" : sanitizer + ":") + kFakeTimeLibrary;
    // A node without a drop file ends at once with code 5.
    TempDir dir;
    DoorNode node;
    node.write_drop_file = false;
    node.Write(dir);
    ChildSetup setup;
    setup.directory = dir.path();
    setup.environment = {{"LD_PRELOAD", result.preload}, {"FAKETIME", "@2026-12-21 10:00:01 x60"}};
    ChildProcess probe(std::move(setup));
    const ExitStatus status = probe.Finish(std::chrono::seconds(10));
    if (!status.ExitedWith(5)) {
      result.unusable = "the door does not start with LD_PRELOAD=" + result.preload + " (" + status.Describe() +
                        "): " + probe.StandardError().substr(0, 300);
    }
    return result;
  }();
  return clock;
}

}  // namespace testing_support
