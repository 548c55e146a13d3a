// The ending's line, as the Linux edition prints it last and the Windows /LOG file ends with
// it: what became of the game, and for a failed file operation the file and the system's
// reason.
#include "shell/ending_report.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "tests/support/test_names.h"

namespace {

using install::FileFailure;
using install::FileOperation;
using install::InstallOutcome;
using End = InstallOutcome::End;

/// A reason worded as Windows words its system messages: a full stop and a line end.
class WindowsWording final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows wording"; }
  // Whatever the number, the text ends in ".\r\n". reasonClause strips those characters from the
  // end, and endingLine then adds its own single full stop.
  std::string message(int) const override { return "Access is denied.\r\n"; }
};
// An error_code keeps only a pointer to its category, so this object has to outlive the cases that
// refer to it.
const WindowsWording WINDOWS_WORDING;

struct EndingCase {
  // Serves twice: caseName makes the test's name from it, and PrintTo shows it when the case
  // fails.
  const char* what;
  InstallOutcome outcome;
  std::string line;  ///< after "the game folder" (F)
};

// GoogleTest finds this overload by the argument's type; without it a failing case would be
// printed as raw bytes.
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.what; }

// The defaults describe a failure before the commit, which gives "Nothing of the game was
// changed". With commitBegun set the line says "is in place", unless a target is named too:
// endingLine looks at unrestoredTarget first and then says "is incomplete".
InstallOutcome failed(FileFailure failure, bool commitBegun = false, std::string target = "") {
  InstallOutcome outcome;
  outcome.end = End::failed;
  outcome.commitBegun = commitBegun;
  outcome.unrestoredTarget = std::move(target);
  outcome.failure = std::move(failure);
  return outcome;
}

InstallOutcome stampNotUpdated(std::error_code reason) {
  InstallOutcome outcome;
  outcome.end = End::succeeded;
  // endingLine takes only the reason from this failure. The file name curver.txt in the expected
  // line is fixed text there, so changing the operation or the name here would not change the
  // line.
  outcome.stampFailure = FileFailure{FileOperation::replace, "curver.txt", reason};
  return outcome;
}

// Stands above CASES because objects in one source file are initialised in order, and the table
// copies this value. Its text, "Permission denied", is the C library's wording, which the expected
// lines repeat.
const std::error_code DENIED = std::make_error_code(std::errc::permission_denied);

// Together the cases reach each way a failure's line can end. For pack.zip the reason alone
// decides the verb: with one it "could not be opened", without one it "could not be read as a ZIP
// archive". The case with a.bin sets commitBegun as well, which shows that the file not put back
// takes precedence; a.bin.updold is the name backupName gives it.
const EndingCase CASES[] = {
    {"a failure without a file", failed({}), "Nothing of the game was changed in F."},
    {"a target that cannot be replaced",
     failed({FileOperation::replace, "README.txt", DENIED}),
     "Nothing of the game was changed in F: README.txt could not be replaced: Permission "
     "denied."},
    {"a staging file that cannot be written",
     failed({FileOperation::write, "data\\a.bin.updtmp",
             std::make_error_code(std::errc::no_space_on_device)}),
     "Nothing of the game was changed in F: data\\a.bin.updtmp could not be written: No space "
     "left on device."},
    {"a staging file that cannot reach the disk",
     failed({FileOperation::flushToDisk, "a.bin.updtmp", std::make_error_code(std::errc::io_error)}),
     "Nothing of the game was changed in F: a.bin.updtmp could not be written to the disk: "
     "Input/output error."},
    {"an archive that cannot be opened",
     failed({FileOperation::openArchive, "pack.zip",
             std::make_error_code(std::errc::no_such_file_or_directory)}),
     "Nothing of the game was changed in F: pack.zip could not be opened: No such file or "
     "directory."},
    {"an archive that opens but cannot be read", failed({FileOperation::openArchive, "pack.zip", {}}),
     "Nothing of the game was changed in F: pack.zip could not be read as a ZIP archive."},
    {"a replacement failing mid-commit, undone",
     failed({FileOperation::replace, "b.bin", DENIED}),
     "Nothing of the game was changed in F: b.bin could not be replaced: Permission denied."},
    {"a replacement failing mid-commit, one file not put back",
     failed({FileOperation::replace, "b.bin", DENIED}, true, "a.bin"),
     "The update of F is incomplete: b.bin could not be replaced: Permission denied; a.bin "
     "could not be given its old content back, which is kept as a.bin.updold until the "
     "installer runs again."},
    {"a failure after the commit", failed({}, true),
     "The update of F is in place, but it ended with an error."},
    {"Windows' wording of a reason",
     failed({FileOperation::replace, "README.txt", std::error_code(5, WINDOWS_WORDING)}),
     "Nothing of the game was changed in F: README.txt could not be replaced: Access is "
     "denied."},
    {"a stamp that cannot be rewritten", stampNotUpdated(DENIED),
     "The update of F is in place, but its version stamp curver.txt could not be updated: "
     "Permission denied."},
};

class EndingLine : public testing::TestWithParam<EndingCase> {};

TEST_P(EndingLine, NamesTheFailedFileAndTheSystemsReason) {
  // "F" is only inserted into the text; no folder of that name is needed.
  EXPECT_EQ(install::endingLine(GetParam().outcome, "F"), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingLine, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                           // GoogleTest requires the names within one suite to differ, so two
                           // cases must not have descriptions that caseName turns into the same
                           // name.
                           return testing_support::caseName(info.param.what);
                         });

// ---- The summary of what an installation changed, at the end of the log ----

struct SummaryCase {
  const char* what;
  // Filled by position in the tables below: replaced, added, rebuilt, deleted.
  install::InstallChanges changes;
  // Applies to each kind separately, not to all names together.
  std::size_t nameLimit;
  std::vector<std::string> lines;
};

void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.what; }

// With four deleted names and a limit of 3, namesLine lists x, y and z and counts 4 - 3 = 1 more.
// At a limit of 0 no name precedes the count, so " and " is dropped as well and "Replaced: 2 more"
// remains. Only files and archives change between singular and plural; "added" and "deleted"
// follow a bare number.
const SummaryCase SUMMARIES[] = {
    {"nothing", {}, 3, {"Changed: 0 files replaced, 0 added, 0 archives rebuilt, 0 deleted."}},
    {"one of each",
     {{"readme.txt"}, {"data\\new.dat"}, {"data\\pack.zip"}, {"old.txt"}},
     3,
     {"Changed: 1 file replaced, 1 added, 1 archive rebuilt, 1 deleted.", "Replaced: readme.txt",
      "Added: data\\new.dat", "Rebuilt: data\\pack.zip", "Deleted: old.txt"}},
    {"names up to the limit",
     {{"a", "b", "c"}, {}, {}, {"x", "y", "z", "w"}},
     3,
     {"Changed: 3 files replaced, 0 added, 0 archives rebuilt, 4 deleted.", "Replaced: a, b, c",
      "Deleted: x, y, z and 1 more"}},
    {"no names at a limit of none",
     {{"a", "b"}, {}, {}, {}},
     0,
     {"Changed: 2 files replaced, 0 added, 0 archives rebuilt, 0 deleted.", "Replaced: 2 more"}},
};

class ChangeSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(ChangeSummary, CountsEveryKindAndNamesUpToTheLimit) {
  // Comparing whole vectors also checks the order of the lines and that an empty kind adds none.
  EXPECT_EQ(install::changeSummary(GetParam().changes, GetParam().nameLimit), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Summaries, ChangeSummary, testing::ValuesIn(SUMMARIES),
                         [](const testing::TestParamInfo<SummaryCase>& info) {
                           return testing_support::caseName(info.param.what);
                         });

TEST(FailureReason, NamesTheFileButNotACopyThatTheEndingNamesAlready) {
  // The same clause as in the ending's line, but without the leading ": " and the closing full
  // stop.
  EXPECT_EQ(install::failureReason({FileOperation::replace, "README.txt", DENIED}),
            "README.txt could not be replaced: Permission denied");
  // No failed operation gives an empty clause, which is returned before the two leading characters
  // would be cut off.
  EXPECT_EQ(install::failureReason({}), "");
  EXPECT_EQ(install::failureReason({FileOperation::checkSource, "data\\engine.dll", {}}), "");
}

}  // namespace
