// Rebuilds archives made by other projects as the archive update does in a game folder, one
// process for a whole plan, so that hundreds of archives and their variants take seconds.
//   foreign_rebuild PLAN OUT WORK
// PLAN has one case a line, its fields separated by tabs:
//   CASE  ARCHIVE  [member NAME_HEX CONTENT_HEX | deleted NAME_HEX]...
// Each case copies ARCHIVE into the empty folder WORK as old.zip and runs the archive section
// of a payload holding one record for it. A rebuilt case leaves OUT/CASE/ with old.zip,
// rebuilt.zip and manifest.txt, as tests/archive/check_rebuilt.py reads them; a refused one
// must leave WORK as it was once its staging files are discarded. OUT/results.tsv gets one
// line a case: CASE, then rebuilt, refused (with the signal) or "refused, folder changed".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "apply/staging.h"
#include "package/payload_write.h"
#include "tests/support/archive_section.h"
#include "tests/support/message_texts.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Outcome;

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

struct Case {
  std::string name;
  fs::path archive;
  install::ArchiveEntry record;
};

/// False when the line is not a case.
bool parseCase(const std::string& line, Case& out) {
  const std::vector<std::string> fields = splitTabs(line);
  if (fields.size() < 2) return false;
  out = Case{fields[0], fs::u8path(fields[1]), {"old.zip", {}, {}}};
  for (std::size_t i = 2; i < fields.size(); ++i) {
    if (fields[i] == "member" && i + 2 < fields.size()) {
      out.record.members.push_back({fromHex(fields[i + 1]), fromHex(fields[i + 2])});
      i += 2;
    } else if (fields[i] == "deleted" && i + 1 < fields.size()) {
      out.record.deletedMembers.push_back(fromHex(fields[++i]));
    } else {
      return false;
    }
  }
  return true;
}

std::string outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::rebuilt: return "rebuilt";
    case Outcome::cancelled: return "refused\tcancelled";
    case Outcome::unknownError: return "refused\tunknown error";
    case Outcome::writeError: return "refused\twrite error";
  }
  return "?";
}

/// Runs one case in `work` (made empty first) and tells its result line's outcome.
std::string runCase(const Case& c, const fs::path& out, const fs::path& work,
                    const install::Installation& installation) {
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy_file(c.archive, work / "old.zip");
  const auto before = testing_support::snapshot(work);

  install::PayloadDescription payload;
  payload.version = 1;
  payload.archives = {c.record};
  testing_support::PayloadInMemory loaded(install::serializePayload(payload));
  loaded.reader.readU32();   // the version
  loaded.reader.readName();  // the end of the empty file section
  install::StagingList staging;

  const fs::path home = fs::current_path();
  fs::current_path(work);
  const Outcome outcome = testing_support::runArchiveSection(loaded.reader, installation, staging);
  if (outcome != Outcome::rebuilt) install::discardStaging(staging);
  fs::current_path(home);

  if (outcome != Outcome::rebuilt) {
    return testing_support::snapshot(work) == before ? outcomeName(outcome)
                                                     : "refused, folder changed";
  }
  const fs::path folder = out / c.name;
  fs::create_directories(folder);
  fs::copy_file(work / "old.zip", folder / "old.zip");
  fs::rename(work / "old.zip.updtmp", folder / "rebuilt.zip");
  std::ofstream manifest(folder / "manifest.txt", std::ios::binary);
  const auto hex = [](const std::string& bytes) {
    std::string text;
    char digits[3];
    for (unsigned char b : bytes) {
      std::snprintf(digits, sizeof digits, "%02x", b);
      text += digits;
    }
    return text;
  };
  for (const install::MemberEntry& member : c.record.members) {
    manifest << "member " << hex(member.name) << ' ' << hex(member.content) << '\n';
  }
  for (const std::string& name : c.record.deletedMembers) {
    manifest << "deleted " << hex(name) << '\n';
  }
  return testing_support::readFile(folder / "old.zip") == testing_support::readFile(c.archive)
             ? "rebuilt"
             : "rebuilt, old archive changed";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: foreign_rebuild PLAN OUT WORK\n";
    return 2;
  }
  std::ifstream plan(argv[1], std::ios::binary);
  const fs::path out = fs::u8path(argv[2]);
  const fs::path work = fs::u8path(argv[3]);
  fs::create_directories(out);
  std::ofstream results(out / "results.tsv", std::ios::binary);
  if (!plan || !results) {
    std::cerr << "foreign_rebuild: cannot read the plan or write the results\n";
    return 2;
  }
  testing_support::TestInstallation installation;
  for (std::string line; std::getline(plan, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Case c;
    if (!parseCase(line, c)) {
      std::cerr << "foreign_rebuild: not a case: " << line << '\n';
      return 2;
    }
    results << c.name << '\t' << runCase(c, out, work, installation) << '\n' << std::flush;
  }
  fs::remove_all(work);
  return results ? 0 : 2;
}
