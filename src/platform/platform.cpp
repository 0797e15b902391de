// The platform in force: the real one of this target, or the one a test has
// put in its place.
#include "platform/platform.h"

namespace xdb {
namespace {

// Null while the real platform is in force.
Platform* g_platform_in_force = nullptr;

}  // namespace

Platform& PlatformGet() {
  return g_platform_in_force != nullptr ? *g_platform_in_force
                                        : PlatformNative();
}

Platform* PlatformSet(Platform* platform) {
  Platform* old = &PlatformGet();
  g_platform_in_force = platform == &PlatformNative() ? nullptr : platform;
  return old;
}

}  // namespace xdb
