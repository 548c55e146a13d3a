// Placeholder until attached resources land: nothing is attached.
#include "platform/posix/attached_resources.h"

namespace platform::posix {

ResourceView findAttachedResource(const char*, unsigned) { return {}; }

}  // namespace platform::posix
