// The manifest reader: a manifest that parses builds a payload that the installer's walk
// accepts to its last byte and reads back as the same description.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ios>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/payload_walk.h"
#include "package/payload_source.h"
#include "tools/packages/payload_manifest.h"

namespace {

struct Source {
  const char* name;
  std::string content;
};

// Named in the seeds and the dictionary.
const Source SOURCES[] = {
    {"a.txt", "alpha\n"},
    {"empty", ""},
    {"new/stone.dds", std::string("DDS \0\x01\x7f\x80\xff", 9)},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& folder = fuzz::ramFolder();
  std::filesystem::create_directories(folder + "/new");
  for (const Source& source : SOURCES) {
    fuzz::writeWholeFile(folder + "/" + source.name, source.content.data(), source.content.size());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Sources are the files above; one that could lie outside the RAM folder (absolute, or
  // through "..") is skipped, since /dev/zero or /proc would only measure the machine.
  if (text.find("..") != std::string::npos || text.find(" = /") != std::string::npos) return 0;

  install::PayloadDescription parsed;
  try {
    parsed = tools::parsePayloadManifest(text, fuzz::ramFolder());
  } catch (const tools::ManifestError&) {
    return 0;
  }
  install::MemoryPayloadSource source(install::serializePayload(parsed), 7);
  install::PayloadReader reader(source);
  install::PayloadDescription walked;
  const fuzz::Outcome outcome = fuzz::outcomeOf([&] { walked = fuzz::describePayload(reader, parsed.withDifferences
                                                                ? install::PayloadLayout::withDifferences
                                                                : install::PayloadLayout::plain); });
  fuzz::require(outcome.kind == fuzz::Outcome::completed,
                "the walk refused the payload built from a manifest");
  fuzz::require(fuzz::sameDescription(walked, parsed),
                "the walk read back another payload than the manifest describes");
  return 0;
}
