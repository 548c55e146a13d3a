// Where bytes go when they are written piece by piece instead of being held whole: an encoder,
// a file, a counter.
#pragma once

#include <functional>
#include <string_view>

namespace install {

/// Receives bytes in order, one piece at a time; raises what writing them raises.
using ByteSink = std::function<void(std::string_view piece)>;

}  // namespace install
