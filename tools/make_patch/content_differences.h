// The third way a changed content travels, beside whole and member by member: the difference
// from the player's old copy. Made when the route is priced and kept as a file in make_patch's
// scratch folder, so that the plan holds no content; the payload reads it from there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "package/payload_write.h"

namespace tools {

/// When a changed file or member travels as a difference from its old content.
enum class DifferenceChoice {
  cheaper,  ///< when it packs smaller than the whole content
  always,   ///< wherever one can be made
  never,    ///< never: the package keeps the layout without differences
};

/// The most bytes that a file's old and new content may have together for a difference: both
/// are mapped and the old one indexed (four bytes per byte) while it is made.
inline constexpr std::uint64_t DIFFERENCE_MEMORY_BOUND = 256u << 20;

/// How one changed content travels, with what each route costs in the package (the LZMA
/// bytes of its record, packed with the package's own settings).
struct ContentRoute {
  std::string archive;  ///< the archive that holds it as a member; empty for a file
  std::string name;
  bool asDifference = false;
  std::optional<std::uint64_t> packedWhole, packedDifference;  ///< nothing where not priced
  std::string whyWhole;  ///< why no difference was made, where none was
};

/// Makes the difference from `source` to `result` as the file `path`, and returns the payload's
/// record named `name` that reads it from there. Raises PatchInputError naming the file when
/// it cannot be written or read back, and std::bad_alloc when the source's index cannot be had.
install::SourcedDifference keptDifference(const std::string& name, std::string_view source, std::string_view result,
                                          const std::filesystem::path& path);

/// True when a content priced at `prices` travels as its difference under `choice`.
bool takesDifference(DifferenceChoice choice, const ContentRoute& prices);

}  // namespace tools
