// Resources of the running executable, in place in its loaded image, looked up through the
// system-call table.
#include "platform/platform.h"

#include <windows.h>

#include "platform/win32/system_calls.h"

namespace platform {

ResourceView findResource(const char* type, unsigned id) { return win32::systemCalls().findResource(type, id); }

ResourceView win32::findOwnResource(const char* type, unsigned id) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (!loaded) return {};
  ResourceView view;
  view.found = true;
  view.data = static_cast<const unsigned char*>(LockResource(loaded));
  view.size = SizeofResource(nullptr, found);
  return view;
}

}  // namespace platform
