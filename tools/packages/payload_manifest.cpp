// Reading the payload manifest, line by line.
#include "tools/packages/payload_manifest.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>

namespace tools {

namespace {

// Translates between a payload and a text manifest whose lines name source files holding the
// contents. For reading, ManifestReader takes the lines in order, loads each named source at once,
// and finish makes the checks that need the whole manifest. For writing, writeManifest goes
// through the records, lets SourceNames choose a distinct file for each content, and writes the
// manifest after all of them. Both directions share this separator and the signed form of
// versions, so that a written manifest can be read back.
constexpr char SOURCE_SEPARATOR[] = " = ";

/// The file's bytes; *ok false when it is missing, a folder, or unreadable.
std::string readWholeFile(const std::filesystem::path& path, bool* ok) {
  *ok = false;
  // With an error code, a path that cannot be examined answers false here instead of raising a
  // filesystem error.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string content(std::istreambuf_iterator<char>(in), {});
  *ok = !in.bad();
  return content;
}

// Builds the payload up line by line. line must be called in manifest order, because member lines
// belong to the archive line before them, and finish comes once at the end.
class ManifestReader {
 public:
  explicit ManifestReader(std::filesystem::path sourceFolder) : folder_(std::move(sourceFolder)) {}

  void line(std::size_t number, std::string text) {
    number_ = number;
    // getline leaves the carriage return of a CRLF line in place; it would otherwise become part
    // of a name or source.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') return;
    // Splits at the first space alone, so names may hold spaces: "delete old notes.txt" gives the
    // argument "old notes.txt". Without any space the whole line is the keyword and the argument
    // is empty.
    const std::size_t space = text.find(' ');
    const std::string keyword = text.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : text.substr(space + 1);
    if (keyword == "version") {
      version(argument);
    } else if (keyword == "source-version") {
      sourceVersion(argument);
    } else if (keyword == "file") {
      auto [name, content] = sourced(argument);
      payload_.files.push_back({name, content});
    } else if (keyword == "file-difference") {
      payload_.fileDifferences.push_back(difference(argument));
    } else if (keyword == "archive") {
      // This archive now receives the member, member-difference and delete-member lines, until the
      // next archive line.
      payload_.archives.push_back({checkedName(argument), {}, {}});
    } else if (keyword == "member") {
      auto [name, content] = sourced(argument);
      currentArchive("member").members.push_back({name, content});
    } else if (keyword == "member-difference") {
      install::DifferenceEntry entry = difference(argument);
      currentArchive("member-difference").memberDifferences.push_back(std::move(entry));
    } else if (keyword == "delete-member") {
      currentArchive("delete-member").deletedMembers.push_back(checkedName(argument));
    } else if (keyword == "delete") {
      payload_.deletedFiles.push_back(checkedName(argument));
    } else {
      fail("unknown keyword \"" + keyword + "\"");
    }
  }

  install::PayloadDescription finish() {
    if (!haveVersion_) throw ManifestError("manifest: no version line");
    // Left to the end so that the source-version line may stand after the differences. The line
    // number is set back first, so the message points at the first difference and not at the last
    // line read.
    if (firstDifferenceLine_ && !payload_.withDifferences) {
      number_ = firstDifferenceLine_;
      fail("a difference, but no source-version line");
    }
    // Moves the payload out, which leaves the reader with nothing to give a second time.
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
    const std::optional<std::uint32_t> value = parsePackageVersion(text);
    if (!value) fail("version must be a 32-bit decimal number");
    payload_.version = *value;
    haveVersion_ = true;
  }

  void sourceVersion(const std::string& text) {
    // withDifferences doubles as the mark that the line was seen, since a source version of 0 is a
    // valid value.
    if (payload_.withDifferences) fail("a second source-version line");
    const std::optional<std::uint32_t> value = parsePackageVersion(text);
    if (!value) fail("source-version must be a 32-bit decimal number");
    payload_.sourceVersion = *value;
    payload_.withDifferences = true;
  }

  /// "OLDSIZE OLDSHA1 NEWSIZE NEWSHA1 NAME = SOURCE".
  install::DifferenceEntry difference(const std::string& argument) {
    // Lines are counted from 1, so 0 can stand for no difference yet.
    if (!firstDifferenceLine_) firstDifferenceLine_ = number_;
    std::istringstream fields(argument);
    std::string sourceSize, sourceDigest, resultSize, resultDigest;
    // Takes the four fields without spaces; the rest of the line, from the space after them, is
    // left for the name, which may hold spaces. If a field is missing, the rest comes out empty
    // and the check below refuses the line.
    fields >> sourceSize >> sourceDigest >> resultSize >> resultDigest;
    std::string rest;
    std::getline(fields, rest);
    if (rest.size() < 2 || rest[0] != ' ') fail("expected \"OLDSIZE OLDSHA1 NEWSIZE NEWSHA1 NAME = SOURCE\"");
    install::DifferenceEntry entry;
    // The values in braces are worked out from left to right, so the leftmost bad field is the one
    // reported.
    entry.ends = {size(sourceSize), digest(sourceDigest), size(resultSize), digest(resultDigest)};
    std::tie(entry.name, entry.difference) = sourced(rest.substr(1));
    return entry;
  }

  std::uint32_t size(const std::string& text) const {
    const std::optional<std::uint32_t> value = parsePackageVersion(text);
    // The version parser accepts signs, which would turn -1 into a size of 4294967295. Empty text
    // has no value, so the first character is not looked at then.
    if (!value || text[0] == '-' || text[0] == '+') fail("\"" + text + "\" is no size");
    return *value;
  }

  install::Sha1Digest digest(const std::string& text) const {
    install::Sha1Digest digest{};
    // Must come before the loop, which reads two characters for each of the 20 digest bytes.
    if (text.size() != 2 * digest.size()) fail("\"" + text + "\" is no SHA-1 (40 hexadecimal digits)");
    for (std::size_t i = 0; i < digest.size(); ++i) {
      const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
      if (high < 0 || low < 0) fail("\"" + text + "\" is no SHA-1 (40 hexadecimal digits)");
      // "a9" gives 10 * 16 + 9 = 169.
      digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::pair<std::string, std::string> sourced(const std::string& argument) const {
    // Looks for the last separator, so a name may contain one but a source may not: "a = b = c" is
    // the name "a = b" with the source "c".
    const std::size_t separator = argument.rfind(SOURCE_SEPARATOR);
    if (separator == std::string::npos) fail("expected \"NAME = SOURCE\"");
    const std::string name = checkedName(argument.substr(0, separator));
    // sizeof counts the literal's closing zero as well, so 4 - 1 skips the three characters of the
    // separator.
    const std::string source = argument.substr(separator + sizeof SOURCE_SEPARATOR - 1);
    if (source.empty()) fail("no source file");
    bool ok = false;
    std::string content = readWholeFile(folder_ / source, &ok);
    if (!ok) fail("cannot read " + (folder_ / source).string() + " (missing, a folder, or unreadable)");
    if (content.size() > 0xFFFFFFFFu) fail(source + " has 4 GiB or more");
    return {name, std::move(content)};
  }

  // The reference points into the vector and is good until another archive is added, so callers
  // use it at once.
  install::ArchiveEntry& currentArchive(const char* keyword) {
    if (payload_.archives.empty()) fail(std::string(keyword) + " before any archive line");
    return payload_.archives.back();
  }

  std::filesystem::path folder_;
  install::PayloadDescription payload_;
  bool haveVersion_ = false;
  std::size_t number_ = 0;
  std::size_t firstDifferenceLine_ = 0;
};

/// Source file names for payload names: readable, safe on any file system, and unique even
/// where letter case does not count.
class SourceNames {
 public:
  /// A new source name under `folder` for the payload name.
  std::string make(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + safePath(name);
    std::string unique = path;
    // The set holds lower-case forms, and insert reports whether the form is new. After
    // "files/Readme.txt", the name "README.TXT" becomes "files/README.TXT~2". Different names can
    // also meet after cleaning: "a b" and "a_b" both give "a_b".
    for (int n = 2; !used_.insert(lowerCase(unique)).second; ++n) unique = path + "~" + std::to_string(n);
    return unique;
  }

  /// The name's folders and file as a relative path of safe components.
  static std::string safePath(const std::string& name) {
    std::string path, component;
    // Runs one step past the end so that the last component is added too. Both kinds of slash
    // divide: "data\\empty.txt" becomes "data/empty.txt". Doubled slashes give an empty component,
    // which turns into "_".
    for (std::size_t at = 0; at <= name.size(); ++at) {
      if (at == name.size() || name[at] == '\\' || name[at] == '/') {
        path += (path.empty() ? "" : "/") + safeComponent(component);
        component.clear();
      } else {
        component += name[at];
      }
    }
    return path;
  }

 private:
  static std::string safeComponent(std::string component) {
    // Works byte by byte, so a character of two UTF-8 bytes becomes two underscores.
    for (char& c : component) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '_' || c == '-' || c == '+';
      if (!plain) c = '_';
    }
    // An empty, "." or ".." component would vanish from the path or change its folder, so it gets
    // an underscore in front: ".." becomes "_..".
    return component.empty() || component == "." || component == ".." ? "_" + component : component;
  }
  static std::string lowerCase(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return text;
  }
  std::set<std::string> used_;
};

void checkLineName(const std::string& name) {
  // The reader would split the name at a newline, refuse a zero byte, and drop a carriage return
  // at the end of a line. The length 2 is needed to get the zero byte into the set of characters.
  if (name.empty() || name.find_first_of(std::string("\n\0", 2)) != std::string::npos || name.back() == '\r') {
    throw ManifestError("the name \"" + name + "\" cannot stand in a manifest line");
  }
}

template <class Content>
void writeSource(const std::filesystem::path& folder, const std::string& source, const Content& content) {
  const std::filesystem::path path = folder / source;
  std::error_code error;
  // A failure here is not reported by itself; the file in that folder then fails to open, and the
  // writes or the last check below raise the error.
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  install::writeContent(content, [&](std::string_view piece) {
    if (!out.write(piece.data(), static_cast<std::streamsize>(piece.size()))) {
      throw ManifestError("cannot write " + path.string() + ": " + std::strerror(errno));
    }
  });
  out.close();
  // Catches what the sink cannot: a failed flush, and a file that did not open when the content
  // has no pieces to write.
  if (!out) throw ManifestError("cannot write " + path.string() + ": " + std::strerror(errno));
}

std::string hexDigest(const install::Sha1Digest& digest) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    // High half first, as the reader's digest expects: 169 becomes "a9".
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 15];
  }
  return text;
}

/// "OLDSIZE OLDSHA1 NEWSIZE NEWSHA1 ", as a difference line gives the ends.
std::string endsText(const install::DifferenceEnds& ends) {
  return std::to_string(ends.sourceSize) + " " + hexDigest(ends.sourceDigest) + " " +
         std::to_string(ends.resultSize) + " " + hexDigest(ends.resultDigest) + " ";
}

template <class Content>
void writeDifferenceLine(std::ostringstream& text, const char* keyword, const install::DifferenceRecord<Content>& entry,
                         const std::filesystem::path& folder, const std::string& sourceFolder, SourceNames& sources) {
  // Checked before the source file is written, so a name the manifest cannot hold leaves no file
  // behind for it.
  checkLineName(entry.name);
  const std::string source = sources.make(sourceFolder, entry.name);
  writeSource(folder, source, entry.difference);
  text << keyword << ' ' << endsText(entry.ends) << entry.name << SOURCE_SEPARATOR << source << '\n';
}

template <class Content>
void writeManifest(const install::PayloadRecords<Content>& payload, const std::string& manifestPath,
                   const std::vector<std::string>& comments) {
  const std::filesystem::path manifest(manifestPath);
  // Sources go beside the manifest and are named relative to its folder, which is where
  // readPayloadManifest looks for them. A bare file name has no parent, so the current folder is
  // used.
  const std::filesystem::path folder = manifest.has_parent_path() ? manifest.parent_path() : ".";
  SourceNames sources;
  std::ostringstream text;
  for (std::string comment : comments) {
    // A line break inside a comment would start a new line without the "#", which the reader would
    // take for a keyword.
    for (char& c : comment) c = c == '\n' || c == '\r' ? ' ' : c;
    text << "# " << comment << '\n';
  }
  // Versions are written as signed numbers: 4294967295 becomes "-1", which parsePackageVersion
  // turns back into 4294967295.
  text << "version " << static_cast<std::int32_t>(payload.version) << '\n';
  if (payload.withDifferences) text << "source-version " << static_cast<std::int32_t>(payload.sourceVersion) << '\n';
  for (const auto& file : payload.files) {
    checkLineName(file.name);
    const std::string source = sources.make("files", file.name);
    writeSource(folder, source, file.content);
    text << "file " << file.name << SOURCE_SEPARATOR << source << '\n';
  }
  for (const auto& file : payload.fileDifferences) {
    writeDifferenceLine(text, "file-difference", file, folder, "differences", sources);
  }
  for (const auto& archive : payload.archives) {
    checkLineName(archive.name);
    // The archive line has to come before its members, since the reader adds them to the latest
    // archive.
    text << "archive " << archive.name << '\n';
    // Each archive has a folder of its own: the member "stone.dds" of "data\\textures.zip" goes to
    // "members/data/textures.zip/stone.dds".
    const std::string memberFolder = "members/" + SourceNames::safePath(archive.name);
    for (const auto& member : archive.members) {
      checkLineName(member.name);
      const std::string source = sources.make(memberFolder, member.name);
      writeSource(folder, source, member.content);
      text << "member " << member.name << SOURCE_SEPARATOR << source << '\n';
    }
    for (const auto& member : archive.memberDifferences) {
      writeDifferenceLine(text, "member-difference", member, folder,
                          "differences/" + SourceNames::safePath(archive.name), sources);
    }
    for (const std::string& name : archive.deletedMembers) {
      checkLineName(name);
      text << "delete-member " << name << '\n';
    }
  }
  for (const std::string& name : payload.deletedFiles) {
    checkLineName(name);
    text << "delete " << name << '\n';
  }
  // The text is gathered in memory and the manifest opened last, so an error in a name or a source
  // leaves an existing manifest as it was.
  std::ofstream out(manifest, std::ios::binary | std::ios::trunc);
  const std::string written = text.str();
  out.write(written.data(), static_cast<std::streamsize>(written.size()));
  out.close();
  if (!out) throw ManifestError("cannot write " + manifest.string() + ": " + std::strerror(errno));
}

}  // namespace

void writePayloadManifest(const install::PayloadDescription& payload, const std::string& manifestPath,
                          const std::vector<std::string>& comments) {
  writeManifest(payload, manifestPath, comments);
}

void writePayloadManifest(const install::SourcedPayload& payload, const std::string& manifestPath,
                          const std::vector<std::string>& comments) {
  writeManifest(payload, manifestPath, comments);
}

std::optional<std::uint32_t> parsePackageVersion(const std::string& text) {
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise be mistaken for one of its own.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Accepts the signed and the unsigned 32-bit range together, -2147483648 to 4294967295. Text
  // with no digits or with anything after them leaves `end` before the closing zero and is
  // refused.
  if (text.empty() || *end != '\0' || errno != 0 || value < -2147483648LL || value > 4294967295LL) {
    return std::nullopt;
  }
  // Negative values wrap around modulo 2^32, so "-1" and "4294967295" give the same version.
  return static_cast<std::uint32_t>(value);
}

install::PayloadDescription parsePayloadManifest(const std::string& text, const std::string& sourceFolder) {
  ManifestReader reader(sourceFolder);
  std::istringstream lines(text);
  std::string line;
  // Counts from 1, for the error messages and because the reader uses 0 to mean no line.
  for (std::size_t number = 1; std::getline(lines, line); ++number) reader.line(number, line);
  return reader.finish();
}

install::PayloadDescription readPayloadManifest(const std::string& manifestPath) {
  bool ok = false;
  const std::string text = readWholeFile(manifestPath, &ok);
  if (!ok) throw ManifestError("cannot read the manifest " + manifestPath);
  std::filesystem::path folder = std::filesystem::path(manifestPath).parent_path();
  // A manifest named without a folder has an empty parent path; "." makes its sources relative to
  // the current folder.
  return parsePayloadManifest(text, folder.empty() ? "." : folder.string());
}

}  // namespace tools
