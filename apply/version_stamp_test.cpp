// "curver.txt": what is read from it, which edition passes, which question is asked, and what
// is written back.
#include "apply/version_stamp.h"

#include <gtest/gtest.h>

#include "package/install_signals.h"
#include "tests/support/file_faults.h"
#include "tests/support/message_texts.h"
#include "tests/support/scripted_user.h"
#include "tests/support/test_folder.h"

namespace {

using install::InstallAbort;
using install::InstallError;
using install::VersionStamp;
using testing_support::ScriptedUser;

// One text and what parseVersionStamp must make of it. Version 0 with an empty tag is the expected
// result where no number in range comes first, since the parser then falls back to a default
// VersionStamp.
struct StampCase {
  const char* text;
  std::int32_t version;
  const char* tag;
};

class VersionStampParsing : public testing::TestWithParam<StampCase> {};

TEST_P(VersionStampParsing, ReadsTheNumberThenTheNextWord) {
  const VersionStamp stamp = install::parseVersionStamp(GetParam().text);
  EXPECT_EQ(stamp.version, GetParam().version) << GetParam().text;
  EXPECT_EQ(stamp.editionTag, GetParam().tag) << GetParam().text;
}

// In "15online" the number ends at the "o", and the tag is read from there, so no separator is
// needed. 2147483647 is the highest version that fits; 2147483648 fails the stream, which drops
// the "online" after it as well. The lowest value is written as -2147483647 - 1 because 2147483648
// does not fit a 32-bit int and the minus sign would be applied only afterwards.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionStampParsing,
    testing::Values(StampCase{"15\r\nonline", 15, "online"},
                    StampCase{"15\nonline words after it\n", 15, "online"},
                    StampCase{"  \t+15 online", 15, "online"},
                    StampCase{"15online", 15, "online"},
                    StampCase{"14", 14, ""},
                    StampCase{"-3\nonline", -3, "online"},
                    StampCase{"2147483647 x", 2147483647, "x"},
                    StampCase{"-2147483648 x", -2147483647 - 1, "x"},
                    StampCase{"2147483648 online", 0, ""},
                    StampCase{"-2147483649 online", 0, ""},
                    StampCase{"version 15 online", 0, ""},
                    StampCase{"online", 0, ""},
                    StampCase{"", 0, ""},
                    StampCase{"\v\f 7\v\fOnline\f", 7, "Online"}));

// An unreadable file and a stamp holding just "0" give the same result here, as readVersionStamp
// falls back to a default VersionStamp.
TEST(VersionStampFile, MissingFileReadsAsVersionZeroWithoutTag) {
  testing_support::TestFolder folder;
  const VersionStamp stamp = install::readVersionStamp();
  EXPECT_EQ(stamp.version, 0);
  EXPECT_EQ(stamp.editionTag, "");
}

// Both editions write the bytes that Windows' text mode gives, and read them back.
TEST(VersionStampFile, WritesNumberCrLfAndTagOnEverySystemAndReadsThemBack) {
  testing_support::TestFolder folder;
  // The old text is longer than the new one, so any rest of it left behind would show in the exact
  // comparison below.
  testing_support::writeFile("curver.txt", "16\nonline and more words\n");
  EXPECT_EQ(install::writeVersionStamp(-5, "online"), std::nullopt);
  EXPECT_EQ(testing_support::readFile("curver.txt"), "-5\r\nonline");
  EXPECT_EQ(install::readVersionStamp().version, -5);
  EXPECT_EQ(install::readVersionStamp().editionTag, "online");
  // The line end is written even without a tag. Reading it back, the tag extraction finds no word,
  // but the version has been taken by then and the stamp still counts as parsed.
  EXPECT_EQ(install::writeVersionStamp(15, ""), std::nullopt);
  EXPECT_EQ(testing_support::readFile("curver.txt"), "15\r\n");
  EXPECT_EQ(install::readVersionStamp().version, 15);
  EXPECT_EQ(install::readVersionStamp().editionTag, "");
}

// One step of writeVersionStamp made to fail, and the failure it must return. The file is the
// staging name for each step up to the flush, and the stamp itself for the replacement.
struct StampWriteFault {
  const char* what;
  // A plain function pointer, so the lambdas in the table must capture nothing.
  void (*arrange)(testing_support::FileFaults&);
  install::FileOperation failed;  ///< the step named as failed, on the file named as failed
  const char* file;
};

// GoogleTest finds this overload through the parameter's namespace, so it must stay beside the
// type.
void PrintTo(const StampWriteFault& c, std::ostream* out) { *out << c.what; }

class VersionStampWriteFaults : public testing::TestWithParam<StampWriteFault> {};

TEST_P(VersionStampWriteFaults, KeepTheOldStampWholeAndLeaveNoStagingFile) {
  testing_support::TestFolder folder;
  // Written before a fault is arranged, so that the fault meets the rewrite and not this
  // preparation.
  testing_support::writeFile("curver.txt", "14\nonline");
  testing_support::FileFaults faults;
  GetParam().arrange(faults);
  const std::optional<install::FileFailure> failure = install::writeVersionStamp(15, "online");
  // Fatal on failure, because the lines below dereference the result.
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->operation, GetParam().failed);
  EXPECT_EQ(failure->file, GetParam().file);
  EXPECT_TRUE(failure->reason) << "the system's reason is kept";
  // Comparing the whole folder checks two things at once: the old stamp's bytes are unchanged, and
  // no staging file lies beside it.
  EXPECT_EQ(testing_support::snapshot(folder.path()),
            (std::map<std::string, std::string>{{"curver.txt", "14\nonline"}}));
  EXPECT_TRUE(faults.openFiles.empty());
}

// The rows follow the order of the steps in writeVersionStamp. A failed close is expected as a
// write failure, since both share one error check there. The last argument turns each row's label
// into part of the test name, so labels must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Failures, VersionStampWriteFaults,
    testing::Values(
        StampWriteFault{"create",
                        [](testing_support::FileFaults& f) {
                          f.failCreate = [](const std::string&) { return true; };
                        },
                        install::FileOperation::create, "curver.txt.updtmp"},
        StampWriteFault{"write", [](testing_support::FileFaults& f) { f.failWriteAt = 1; },
                        install::FileOperation::write, "curver.txt.updtmp"},
        StampWriteFault{"close", [](testing_support::FileFaults& f) { f.failCloseAt = 1; },
                        install::FileOperation::write, "curver.txt.updtmp"},
        StampWriteFault{"flush",
                        [](testing_support::FileFaults& f) {
                          // By this step the staging file is complete and closed, so the row
                          // passes only if writeVersionStamp removes it afterwards.
                          f.failFlush = [](const std::string&) { return true; };
                        },
                        install::FileOperation::flushToDisk, "curver.txt.updtmp"},
        StampWriteFault{"replace",
                        [](testing_support::FileFaults& f) {
                          f.failReplace = [](const std::string&) { return true; };
                        },
                        install::FileOperation::replace, "curver.txt"}),
    [](const auto& info) { return std::string(info.param.what); });

// The parameter is a tag and whether it passes.
class EditionTag : public testing::TestWithParam<std::pair<const char*, bool>> {
 protected:
  const install::MessageTable messages = testing_support::installerMessages();
};

TEST_P(EditionTag, OnlyEmptyOrExactlyOnlinePasses) {
  const auto [tag, passes] = GetParam();
  // Both outcomes carry an expectation, so a missing exception fails the test just as an unwanted
  // one does.
  try {
    install::checkEditionTag(VersionStamp{15, tag}, messages);
    EXPECT_TRUE(passes) << tag;
  } catch (const InstallError& error) {
    EXPECT_FALSE(passes) << tag;
    EXPECT_EQ(testing_support::toUtf8(error.text), "This patch is for the English version only!");
  }
}

// The comparison is of the whole string and its case: "onlinex" and "onlin" would slip through a
// prefix test in one direction or the other.
INSTANTIATE_TEST_SUITE_P(Tags, EditionTag,
                         testing::Values(std::pair{"", true}, std::pair{"online", true},
                                         std::pair{"Online", false}, std::pair{"ONLINE", false},
                                         std::pair{"onlinex", false}, std::pair{"onlin", false},
                                         std::pair{"retail", false}));

struct QuestionCase {
  std::int32_t installed;
  std::int32_t package;
  const char* question;  // empty: none asked
};

class VersionQuestions : public testing::TestWithParam<QuestionCase> {
 protected:
  const install::MessageTable messages = testing_support::installerMessages();
};

TEST_P(VersionQuestions, YesGoesOnAndNoAbortsSilently) {
  const QuestionCase& c = GetParam();
  // Each answer gets a fresh user, so the events hold one call's questions. Where no question is
  // due, both passes must give the same result.
  for (bool answer : {true, false}) {
    ScriptedUser user({answer});
    bool aborted = false;
    try {
      install::confirmVersionChange(c.installed, c.package, user, messages);
    } catch (const InstallAbort& abort) {
      aborted = true;
      EXPECT_FALSE(abort.reportUnknown);
    }
    if (*c.question == '\0') {
      EXPECT_TRUE(user.events().empty());
      EXPECT_FALSE(aborted);
    } else {
      const std::string expected =
          std::string("question: ") + c.question + (answer ? " -> yes" : " -> no");
      // Equality with a list of one also shows that the second question is not asked; equal and
      // newer versions exclude each other.
      EXPECT_EQ(user.events(), std::vector<std::string>{expected});
      EXPECT_EQ(aborted, !answer);
    }
  }
}

constexpr char REINSTALL[] = "Patch is already installed! Do you want to reinstall this patch?";
constexpr char NEWER[] = "Setup found a newer version installed! Continue any way?";

// A missing stamp reads as version 0, so a package of version 0 brings up the reinstall question.
// In the last row 0x80000000 becomes -2147483648, which is below 0, so the installed version
// counts as newer.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionQuestions,
    testing::Values(QuestionCase{15, 15, REINSTALL}, QuestionCase{0, 0, REINSTALL},
                    QuestionCase{16, 15, NEWER}, QuestionCase{14, 15, ""},
                    QuestionCase{-3, 15, ""},
                    // A version field with its top bit set counts as negative.
                    QuestionCase{0, static_cast<std::int32_t>(0x80000000u), NEWER}));

}  // namespace
