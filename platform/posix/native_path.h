// Windows-style names mapped to the Linux file system, including the drive letters of the
// Wine prefix that a game installed under Wine or Proton lives in.
#pragma once

#include <string>

namespace platform::posix {

/// The Linux path for a payload or Windows path: backslashes separate folders, and a
/// component that matches an existing entry only by letter case resolves to that entry, as it
/// would on Windows. Components that do not exist yet are kept as written. A leading drive
/// letter ("C:\...") stands for the folder that the Wine prefix's dosdevices entry of that
/// drive leads to; when the prefix has no such drive the name is kept as a relative one.
std::string nativePath(const std::string& path);

/// The Wine prefix whose registry and drives the installer uses: $WINEPREFIX, else ~/.wine.
/// Empty when neither is set. The folder need not exist.
std::string winePrefix();

}  // namespace platform::posix
