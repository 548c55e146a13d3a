// Asking the user for the game folder with the system's folder browser.
#include "shell/front_end.h"

#include <windows.h>
#include <shlobj.h>

#include "package/messages.h"
#include "platform/platform.h"

namespace install {

/// The browser's callback: once it is ready, selects the initial folder (a narrow path).
int CALLBACK browseCallback(HWND browser, UINT event, LPARAM, LPARAM data) {
  if (event == BFFM_INITIALIZED && data) SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

std::string browseForGameFolder(const std::string& initialFolder, const char16_t* title) {
  // A current folder too long for the query leaves the browser without a selection.
  const std::string initial = initialFolder.empty() ? platform::currentFolder() : initialFolder;

  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return std::string();

  wchar_t displayName[MAX_PATH];
  BROWSEINFOW info = {};
  info.hwndOwner = nullptr;
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = reinterpret_cast<const wchar_t*>(title);
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = browseCallback;
  info.lParam = initial.empty() ? 0 : reinterpret_cast<LPARAM>(initial.c_str());

  std::string chosen;
  if (LPITEMIDLIST item = SHBrowseForFolderW(&info)) {
    char path[512] = {};
    // A choice that is no file-system folder has no path: it counts as no choice.
    if (SHGetPathFromIDListA(item, path)) chosen = path;
    allocator->Free(item);
  }
  allocator->Release();

  if (!chosen.empty() && chosen.back() == '\\') chosen.pop_back();
  // A drive's root is now a bare drive name ("D:"): refused.
  if (chosen.find('\\') == std::string::npos) return std::string();
  return chosen;
}

}  // namespace install
