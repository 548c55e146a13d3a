// Resources of the running executable, in place in its loaded image.
#include "platform/platform.h"

#include <windows.h>

namespace platform {

ResourceView findResource(const char* type, unsigned id) {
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
