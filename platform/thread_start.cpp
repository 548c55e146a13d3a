// The hooks of the thread starts, empty unless a test fills them.
#include "platform/thread_start.h"

namespace platform {

ThreadStartHooks& threadStartHooks() {
  // One table for the process, as the system-call tables are: the thread starts that read
  // it are spread over every module.
  static ThreadStartHooks hooks;
  return hooks;
}

}  // namespace platform
