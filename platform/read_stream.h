// Reading a whole C stream, shared by both systems' file services.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

/// Everything left in `stream`, read to its end; the stream stays open.
std::string readRest(std::FILE* stream);

}  // namespace platform
