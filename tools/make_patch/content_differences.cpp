// A difference made into a file of the scratch folder, and the choice between the routes.
#include "tools/make_patch/content_differences.h"

#include "package/sha1/sha1.h"
#include "tools/differences/difference_maker.h"
#include "tools/files/file_chunks.h"
#include "tools/make_patch/game_folder_scan.h"
#include "tools/make_patch/patch_outputs.h"

namespace tools {

namespace {

/// Both ends stay below 2 GiB (writeDifference refuses larger ones first), so the one-call
/// digest's 32-bit length holds them.
install::Sha1Digest digestOf(std::string_view bytes) {
  return install::sha1Digest(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace

install::SourcedDifference keptDifference(const std::string& name, std::string_view source, std::string_view result,
                                          const std::filesystem::path& path) {
  std::uint64_t size = 0;
  {
    OutputFile file(path, false);
    writeDifference(source, result, [&](std::string_view piece) {
      file.write(piece);
      size += piece.size();
    });
    file.close();
  }
  const install::DifferenceEnds ends{static_cast<std::uint32_t>(source.size()), digestOf(source),
                                     static_cast<std::uint32_t>(result.size()), digestOf(result)};
  return {name, ends, {size, [path, size](const install::ByteSink& sink) {
                         try {
                           FileChunkReader reader(path, 0, size);
                           copyChunks(reader, sink);
                         } catch (const FileReadError& error) {
                           throw PatchInputError(error.what());
                         }
                       }}};
}

bool takesDifference(DifferenceChoice choice, const ContentRoute& prices) {
  if (choice == DifferenceChoice::never || !prices.packedDifference) return false;
  if (choice == DifferenceChoice::always) return true;
  return prices.packedWhole && *prices.packedDifference < *prices.packedWhole;
}

}  // namespace tools
