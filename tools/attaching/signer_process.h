// What signing needs from the system: a program found on the PATH, run as a child with a pipe
// on its standard input, and a private temporary folder for its words
// (signer_process_posix.cpp, signer_process_win32.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tools {

/// The program `name` in the first folder of the PATH that holds it (on Windows `name`.exe),
/// or "" when none does.
std::string findOnPath(const std::string& name);

/// Runs `arguments` (the program's path first) with `input` written to its standard input and
/// its standard output and error into the file `transcript`; returns its exit status, or -1
/// when it could not run.
int runWithInput(const std::vector<std::string>& arguments, const std::string& input,
                 const std::filesystem::path& transcript);

/// Makes a folder that only this user may enter under the system's temporary folder and
/// returns it. Raises SigningError when it cannot.
std::filesystem::path makePrivateFolder();

}  // namespace tools
