#include "platform/services.h"

namespace platform {
namespace {
Services installed;
}  // namespace

Services& Platform() { return installed; }

void InstallServices(const Services& services) { installed = services; }

}  // namespace platform
