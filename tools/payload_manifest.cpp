// Reading the payload manifest, line by line.
#include "tools/payload_manifest.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tools {

namespace {

// Builds a payload description from manifest text and the source files it names.
// readPayloadManifest loads the text and derives the source folder, parsePayloadManifest feeds
// numbered lines to a ManifestReader, and finish() hands over the result. The reader carries state
// from line to line: the version seen so far, the line number for messages, and the last archive,
// to which member lines attach. The first fault ends the reading with a ManifestError.
constexpr char SOURCE_SEPARATOR[] = " = ";

// Success is reported through `ok`, since an empty string is also the valid content of an empty
// file.
std::string readWholeFile(const std::filesystem::path& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  if (!in) return {};
  std::string content(std::istreambuf_iterator<char>(in), {});
  *ok = !in.bad();
  return content;
}

// Takes one manifest: call line() in text order, then finish() once, which moves the payload out.
class ManifestReader {
 public:
  explicit ManifestReader(std::filesystem::path sourceFolder) : folder_(std::move(sourceFolder)) {}

  void line(std::size_t number, std::string text) {
    number_ = number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') return;
    // Splits at the first space alone, so names may hold spaces. Without a space the whole line is
    // the keyword and the argument is empty.
    const std::size_t space = text.find(' ');
    const std::string keyword = text.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : text.substr(space + 1);
    if (keyword == "version") {
      version(argument);
    } else if (keyword == "file") {
      auto [name, content] = sourced(argument);
      payload_.files.push_back({name, content});
    } else if (keyword == "archive") {
      payload_.archives.push_back({checkedName(argument), {}, {}});
    } else if (keyword == "member") {
      auto [name, content] = sourced(argument);
      // The source has been read by now, so an unreadable source is reported ahead of a missing
      // archive line.
      currentArchive("member").members.push_back({name, content});
    } else if (keyword == "delete-member") {
      currentArchive("delete-member").deletedMembers.push_back(checkedName(argument));
    } else if (keyword == "delete") {
      payload_.deletedFiles.push_back(checkedName(argument));
    } else {
      fail("unknown keyword \"" + keyword + "\"");
    }
  }

  PayloadDescription finish() {
    if (!haveVersion_) throw ManifestError("manifest: no version line");
    return std::move(payload_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ManifestError("manifest line " + std::to_string(number_) + ": " + what);
  }

  std::string checkedName(const std::string& name) const {
    if (name.empty()) fail("empty name");
    if (name.find('\0') != std::string::npos) fail("name holds a 0x00 byte");
    return name;
  }

  void version(const std::string& text) {
    if (haveVersion_) fail("a second version line");
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a fault.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Signed or unsigned 32-bit: the installer compares it as a signed number.
    if (text.empty() || *end != '\0' || errno != 0 || value < -2147483648LL ||
        value > 4294967295LL) {
      fail("version must be a 32-bit decimal number");
    }
    // The conversion wraps modulo 2^32, so -1 is stored as 4294967295.
    payload_.version = static_cast<std::uint32_t>(value);
    haveVersion_ = true;
  }

  std::pair<std::string, std::string> sourced(const std::string& argument) const {
    // Splits at the last separator: "a = b = c" gives the name "a = b" and the source "c".
    const std::size_t separator = argument.rfind(SOURCE_SEPARATOR);
    if (separator == std::string::npos) fail("expected \"NAME = SOURCE\"");
    const std::string name = checkedName(argument.substr(0, separator));
    // sizeof counts the closing 0x00 of the literal, hence the minus 1 to skip three characters.
    const std::string source = argument.substr(separator + sizeof SOURCE_SEPARATOR - 1);
    if (source.empty()) fail("no source file");
    bool ok = false;
    std::string content = readWholeFile(folder_ / source, &ok);
    if (!ok) fail("cannot read " + (folder_ / source).string());
    // The payload stores each content's size in 32 bits.
    if (content.size() > 0xFFFFFFFFu) fail(source + " has 4 GiB or more");
    return {name, std::move(content)};
  }

  // The reference points into the vector, so use it before another archive is added.
  ArchiveEntry& currentArchive(const char* keyword) {
    if (payload_.archives.empty()) fail(std::string(keyword) + " before any archive line");
    return payload_.archives.back();
  }

  std::filesystem::path folder_;
  PayloadDescription payload_;
  bool haveVersion_ = false;
  std::size_t number_ = 0;
};

}  // namespace

PayloadDescription parsePayloadManifest(const std::string& text, const std::string& sourceFolder) {
  ManifestReader reader(sourceFolder);
  std::istringstream lines(text);
  std::string line;
  for (std::size_t number = 1; std::getline(lines, line); ++number) reader.line(number, line);
  return reader.finish();
}

PayloadDescription readPayloadManifest(const std::string& manifestPath) {
  bool ok = false;
  const std::string text = readWholeFile(manifestPath, &ok);
  if (!ok) throw ManifestError("cannot read the manifest " + manifestPath);
  // A bare file name has an empty parent path, which stands for the current folder.
  std::filesystem::path folder = std::filesystem::path(manifestPath).parent_path();
  return parsePayloadManifest(text, folder.empty() ? "." : folder.string());
}

}  // namespace tools
