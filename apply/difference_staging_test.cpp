// A file difference staged on real files, on both systems: the player's copy as the source,
// already the result, another content or missing, and what each leaves beside the target.
#include "apply/difference_staging.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "package/install_signals.h"
#include "package/payload_walk.h"
#include "package/payload_write.h"
#include "platform/little_endian.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_names.h"

namespace {

using testing_support::snapshot;
using testing_support::TestFolder;
using testing_support::writeFile;
using Files = std::map<std::string, std::string>;

const std::string SOURCE = "version 14 of the engine, with its old code";
// At 57 bytes against the source's 43, this is long enough that the difference needs both add
// bytes and extra bytes.
const std::string RESULT = "version 15 of the engine, with new code and a longer tail";

/// A difference that adds over the source where both have bytes and carries the rest.
std::string differenceOf(const std::string& source, const std::string& result) {
  // The add may not run past the source, and the control may not make more than the result, so the
  // shorter length bounds it: 43 add bytes here, which leaves 14 extra.
  const std::uint32_t add = static_cast<std::uint32_t>(std::min(source.size(), result.size()));
  std::string out;
  // A single segment with a single control: the count, then add, extra and a seek of 0, since no
  // later control reads the source.
  platform::appendLittleEndian(out, 1, 4);
  platform::appendLittleEndian(out, add, 4);
  platform::appendLittleEndian(out, static_cast<std::uint32_t>(result.size() - add), 4);
  platform::appendLittleEndian(out, 0, 4);
  // The subtraction wraps modulo 256 and buildSegment's sum wraps back. At index 32 't' (116)
  // becomes 'e' (101): -15 is stored as 241, and 116 + 241 = 357 leaves 101.
  for (std::uint32_t i = 0; i < add; ++i) out += static_cast<char>(result[i] - source[i]);
  // With a result no longer than the source, add equals its size and the tail is empty.
  return out + result.substr(add);
}

install::DifferenceEntry engineDifference() {
  const auto digest = [](const std::string& bytes) {
    return install::sha1Digest(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<std::uint32_t>(bytes.size()));
  };
  // Both sizes and digests must be those of the real strings: matchSource picks the case by them,
  // and applyDifference refuses a result that differs.
  return {"bin\\engine.dll",
          {static_cast<std::uint32_t>(SOURCE.size()), digest(SOURCE),
           static_cast<std::uint32_t>(RESULT.size()), digest(RESULT)},
          differenceOf(SOURCE, RESULT)};
}

struct CopyCase {
  const char* what;
  std::optional<std::string> copy;  ///< the player's bin/engine.dll; none: missing
  Files after;                      ///< the folder once the record is staged
  bool notTheSource;
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.what; }

class FileDifference : public testing::TestWithParam<CopyCase> {};

TEST_P(FileDifference, StagesOnlyFromTheSource) {
  const CopyCase& c = GetParam();
  TestFolder folder;
  if (c.copy) writeFile("bin/engine.dll", *c.copy);
  // A neighbour of the target that every expected snapshot must still hold unchanged.
  writeFile("bin/readme.txt", "kept");
  testing_support::TestInstallation installation;
  install::StagingList staging;
  // The record alone, in pieces of 5 bytes, as the walk hands it over.
  const std::string record = install::serializePayload({1, {}, {}, {}, true, 0, {engineDifference()}});
  // Pieces of 5 bytes cannot hold a 12-byte control, so the reads have to join pieces.
  testing_support::PayloadInMemory payload(record, 5);
  class Staging final : public install::PayloadVisitor {
   public:
    Staging(const install::Installation& installation, install::StagingList& staging)
        : installation_(installation), staging_(staging) {}
    void fileDifference(const std::string& name, const install::DifferenceEnds& ends,
                        install::RecordContent& difference) override {
      // No flusher is passed, so the staged file is written but not queued for flushing.
      install::stageFileDifference(name, ends, difference, installation_, staging_);
    }

   private:
    const install::Installation& installation_;
    install::StagingList& staging_;
  } visitor(installation, staging);

  bool refused = false;
  try {
    install::walkPayload(payload.reader, visitor, install::PayloadLayout::withDifferences);
  } catch (const install::InstallAbort& abort) {
    refused = true;
    // A damaged difference raises InstallAbort too; the operation and file show that the copy
    // itself was refused.
    EXPECT_EQ(abort.failure.operation, install::FileOperation::checkSource);
    EXPECT_EQ(abort.failure.file, "bin\\engine.dll");
  }
  EXPECT_EQ(refused, c.notTheSource);
  EXPECT_EQ(snapshot(folder.path()), c.after);
  // The count is 0 or 1, so the target must be listed exactly when its staging file exists.
  EXPECT_EQ(staging.size(), c.after.count("bin/engine.dll.updtmp"));
}

// The changed copy is one byte longer than the source, 44 against 43, so its size alone rules out
// a match.
const CopyCase COPY_CASES[] = {
    {"the source", SOURCE,
     {{"bin/engine.dll", SOURCE}, {"bin/engine.dll.updtmp", RESULT}, {"bin/readme.txt", "kept"}},
     false},
    {"already the result", RESULT, {{"bin/engine.dll", RESULT}, {"bin/readme.txt", "kept"}}, false},
    {"changed by the player", SOURCE + "!",
     {{"bin/engine.dll", SOURCE + "!"}, {"bin/readme.txt", "kept"}}, true},
    {"missing", std::nullopt, {{"bin/readme.txt", "kept"}}, true},
};

INSTANTIATE_TEST_SUITE_P(Copies, FileDifference, testing::ValuesIn(COPY_CASES),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                           return testing_support::caseName(info.param.what);
                         });

}  // namespace
