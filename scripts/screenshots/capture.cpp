// Takes the README's pictures of the installer under Wine: it starts the installer in a game
// folder and saves what a player sees as 32-bit BMP files: the dialog while the installation
// runs and at its success, then, started again on the patched folder, the reinstall question.
//   capture INSTALLER GAME_FOLDER OUTPUT_PREFIX
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int PROGRESS_ID = 1006;
constexpr int FULL = 1000;

struct Found {
  DWORD processId;
  HWND dialog = nullptr;  // the window holding the progress bar
  HWND box = nullptr;     // any other dialog: a message box
};

BOOL CALLBACK noteWindow(HWND window, LPARAM data) {
  Found& found = *reinterpret_cast<Found*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != found.processId || !IsWindowVisible(window)) return TRUE;
  wchar_t kind[16] = {};
  GetClassNameW(window, kind, 16);
  if (std::wstring(kind) != L"#32770") return TRUE;
  (GetDlgItem(window, PROGRESS_ID) ? found.dialog : found.box) = window;
  return TRUE;
}

Found windowsOf(DWORD processId) {
  Found found{processId};
  EnumWindows(noteWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

int barOf(HWND dialog) {
  return static_cast<int>(SendDlgItemMessageW(dialog, PROGRESS_ID, PBM_GETPOS, 0, 0));
}

/// Waits up to a minute for `ready`; false when it never came.
template <typename Ready>
bool waitFor(Ready ready) {
  for (int waited = 0; waited < 60000; waited += 10, Sleep(10)) {
    if (ready()) return true;
  }
  return false;
}

/// Saves the screen's `area` as a top-down 32-bit BMP.
bool save(const RECT& area, const std::string& path) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
  void* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  const DWORD size = static_cast<DWORD>(width) * height * 4;
  const DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  BITMAPFILEHEADER file{0x4D42, headers + size, 0, 0, headers};
  bool saved = false;
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    saved = std::fwrite(&file, sizeof file, 1, out) == 1 &&
            std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
            std::fwrite(pixels, size, 1, out) == 1;
    saved = std::fclose(out) == 0 && saved;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  std::printf("%s %s (%dx%d)\n", saved ? "saved" : "COULD NOT SAVE", path.c_str(), width, height);
  return saved;
}

/// The windows' area with a narrow margin, so that the frame shows whole.
RECT areaOf(std::vector<HWND> windows) {
  RECT area{};
  for (HWND window : windows) {
    RECT rect;
    GetWindowRect(window, &rect);
    if (area.right == 0) {
      area = rect;
    } else {
      UnionRect(&area, &area, &rect);
    }
  }
  InflateRect(&area, 2, 2);
  return area;
}

PROCESS_INFORMATION start(const std::string& installer, const std::string& folder) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string commandLine = "\"" + installer + "\"";
  if (!CreateProcessA(installer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &process)) {
    std::fprintf(stderr, "cannot start %s\n", installer.c_str());
    std::exit(1);
  }
  return process;
}

void press(HWND window, int id) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

bool ended(const PROCESS_INFORMATION& process) {
  const bool done = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: capture INSTALLER GAME_FOLDER OUTPUT_PREFIX\n");
    return 2;
  }
  const std::string installer = argv[1], folder = argv[2], prefix = argv[3];
  bool ok = true;

  PROCESS_INFORMATION first = start(installer, folder);
  Found found{first.dwProcessId};
  // While the payload is walked: the bar past the decoding's half, not yet full.
  ok = waitFor([&] {
         found = windowsOf(first.dwProcessId);
         const int bar = found.dialog ? barOf(found.dialog) : 0;
         return bar > FULL / 2 + FULL / 20 && bar < FULL * 9 / 10;
       }) && save(areaOf({found.dialog}), prefix + "installing.bmp");
  ok = waitFor([&] { return barOf(found.dialog) == FULL; }) && ok;
  Sleep(500);  // the success texts follow the finished flag
  ok = save(areaOf({found.dialog}), prefix + "success.bmp") && ok;
  press(found.dialog, IDCANCEL);
  ok = ended(first) && ok;

  // The same package again: the reinstall question over the dialog.
  PROCESS_INFORMATION second = start(installer, folder);
  ok = waitFor([&] {
         found = windowsOf(second.dwProcessId);
         return found.dialog && found.box;
       }) && ok;
  Sleep(500);
  if (found.box) {
    ok = save(areaOf({found.dialog, found.box}), prefix + "question.bmp") && ok;
    press(found.box, IDNO);
  }
  ok = ended(second) && ok;
  return ok ? 0 : 1;
}
