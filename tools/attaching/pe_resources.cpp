// The PE resource section rewritten: headers and section table read, the three-level resource
// tree (type, name, language) read into maps, changed, and laid out again as resource
// compilers do (directory tables, data entries, name strings, then the data), with the
// discardable sections behind it moved by the change in size.
#include "tools/attaching/pe_resources.h"

#include <algorithm>
#include <map>
#include <optional>

#include "tools/attaching/spliced_bytes.h"
#include "tools/files/byte_fields.h"

namespace tools {

namespace {

// Rewrites a PE executable's resource section in four stages: the headers are checked, the
// resource tree is read into sorted maps, the maps are changed, and a new section is laid out and
// spliced between the untouched bytes before and after it. The section keeps its address, while
// what follows it shifts by one distance in the file and another in memory. Fields that hold such
// positions are then patched, and the checksum comes last because it covers the other changes.
// Damaged or unsuitable images raise PeError.
constexpr std::uint32_t PE_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t PE32_MAGIC = 0x10B;
constexpr std::uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr std::size_t SECTION_HEADER_SIZE = 40;
constexpr std::uint32_t SCN_CNT_INITIALIZED_DATA = 0x00000040;
constexpr std::uint32_t SCN_MEM_DISCARDABLE = 0x02000000;
constexpr int DIRECTORY_SECURITY = 4;
constexpr int DIRECTORY_RESOURCE = 2;
constexpr int DIRECTORY_DEBUG = 6;
constexpr std::size_t DEBUG_ENTRY_SIZE = 28;
constexpr std::uint32_t HIGH_BIT = 0x80000000;
constexpr std::uint32_t LANGUAGE_NEUTRAL = 0;

// ---- Headers -------------------------------------------------------------------------------

struct Section {
  std::size_t header;  ///< offset of its header in the file
  std::string name;
  std::uint32_t virtualSize, virtualAddress, rawSize, rawOffset, characteristics;

  // The two sizes can differ: file padding makes the raw size larger, zero-filled memory the
  // virtual one. The larger counts, so addresses in either part are found.
  std::uint32_t span() const { return std::max(virtualSize, rawSize); }
  bool holds(std::uint64_t rva) const { return rva >= virtualAddress && rva < virtualAddress + span(); }
};

/// Where the fields that this tool reads or writes sit in one image.
struct Headers {
  std::size_t coff, optional, checksum, directories, sectionTable;
  std::uint32_t directoryCount, fileAlignment, sectionAlignment;
  std::vector<Section> sections;
};

// Compares with the bytes that remain instead of adding offset and size, so huge values cannot
// wrap. With 12 bytes, offset 10 and size 5 fail because 5 is more than the 2 left.
bool fits(const std::string& bytes, std::uint64_t offset, std::uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

std::uint32_t u32(const std::string& b, std::size_t at) { return static_cast<std::uint32_t>(loadField(b, at, 4)); }
std::uint16_t u16(const std::string& b, std::size_t at) { return static_cast<std::uint16_t>(loadField(b, at, 2)); }

// Bounds are proved before the fields behind them are read, so keep the checks in this order. The
// returned offsets count from the start of the file.
Headers readHeaders(const std::string& image) {
  if (!fits(image, 0, 0x40) || image.compare(0, 2, "MZ") != 0) throw PeError("not a Windows executable (no MZ header)");
  const std::size_t pe = u32(image, 0x3C);
  if (!fits(image, pe, 24) || u32(image, pe) != PE_SIGNATURE) throw PeError("not a Windows executable (no PE header)");
  Headers headers;
  headers.coff = pe + 4;
  headers.optional = pe + 24;
  const std::size_t optionalSize = u16(image, headers.coff + 16);
  if (!fits(image, headers.optional, optionalSize) || optionalSize < 2) throw PeError("the optional header is cut short");
  const std::uint16_t magic = u16(image, headers.optional);
  if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) throw PeError("unknown optional header kind");
  // PE32+ drops one 4-byte field and widens five others from 4 to 8 bytes, which puts the
  // directory count 16 bytes later: 92 + 16 = 108. The fields read below sit at the same offsets
  // in both kinds.
  const std::size_t countField = headers.optional + (magic == PE32_MAGIC ? 92 : 108);
  if (countField + 4 > headers.optional + optionalSize) throw PeError("the optional header is cut short");
  headers.checksum = headers.optional + 64;
  headers.fileAlignment = u32(image, headers.optional + 36);
  headers.sectionAlignment = u32(image, headers.optional + 32);
  headers.directoryCount = u32(image, countField);
  headers.directories = countField + 4;
  // The 8ull makes this a 64-bit product, so a huge directory count cannot wrap round and pass.
  if (headers.directories + 8ull * headers.directoryCount > headers.optional + optionalSize) {
    throw PeError("the data directories run past the optional header");
  }
  // Both values are divisors in the rounding further down, where zero would be a division by zero.
  if (headers.fileAlignment == 0 || headers.sectionAlignment == 0) throw PeError("zero section or file alignment");
  // The table follows the optional header by its stated size, which varies with the kind and the
  // number of directories.
  headers.sectionTable = headers.optional + optionalSize;
  const std::size_t count = u16(image, headers.coff + 2);
  if (!fits(image, headers.sectionTable, count * SECTION_HEADER_SIZE)) throw PeError("the section table is cut short");
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = headers.sectionTable + i * SECTION_HEADER_SIZE;
    // c_str() ends the name at its first zero byte; a name that fills all 8 bytes has none and is
    // kept whole.
    Section section{at, image.substr(at, 8).c_str(), u32(image, at + 8), u32(image, at + 12),
                    u32(image, at + 16), u32(image, at + 20), u32(image, at + 36)};
    // A section without file bytes, such as one for zeroed data, may have any raw offset, so its
    // offset is not checked.
    if (section.rawSize != 0 && !fits(image, section.rawOffset, section.rawSize)) {
      throw PeError("section " + section.name + " runs past the end of the file");
    }
    headers.sections.push_back(section);
  }
  return headers;
}

// Returns 0 both for an empty entry and for an index past the directories this image has, so
// callers test one value for "absent".
std::uint32_t directoryRva(const std::string& image, const Headers& headers, int index) {
  return static_cast<std::uint32_t>(index) < headers.directoryCount ? u32(image, headers.directories + 8 * index) : 0;
}

// A value already on the boundary stays: with alignment 0x200, 0x200 gives 0x200 and 0x201 gives
// 0x400. The alignment must not be zero.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Rounds towards positive infinity for negative values too, as needed when the resources shrink.
// For -700 and 512 the result is -1, where (a + b - 1) / b would give 0. `b` must be positive.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// ---- The resource tree ---------------------------------------------------------------------

/// A type or name: named entries sort before numbered ones, names by their UTF-16 units, as
/// the directory tables must be ordered.
struct Key {
  bool named = false;
  std::uint32_t id = 0;
  std::u16string name;

  bool operator<(const Key& other) const {
    if (named != other.named) return named;
    return named ? name < other.name : id < other.id;
  }
  bool operator==(const Key& other) const { return named == other.named && id == other.id && name == other.name; }
};

struct Leaf {
  std::uint32_t codePage = 0;
  SplicedBytes bytes;
};

using Languages = std::map<std::uint32_t, Leaf>;
using Names = std::map<Key, Languages>;
using Types = std::map<Key, Names>;

// Up to five digits with a value of at most 65535 make a numbered type: "24" is id 24, while
// "70000" becomes a name. Letters a to z are raised to capitals, the form in which Windows looks
// names up, so "patchdata" and "PATCHDATA" give the same key.
Key typeKey(const std::string& type) {
  Key key;
  // The limit of five digits also keeps stoul in range.
  if (!type.empty() && type.size() <= 5 && std::all_of(type.begin(), type.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const unsigned long id = std::stoul(type);
    if (id <= 0xFFFF) {
      key.id = static_cast<std::uint32_t>(id);
      return key;
    }
  }
  key.named = true;
  for (unsigned char c : type) key.name += static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  return key;
}

Key idKey(unsigned id) {
  Key key;
  key.id = id;
  return key;
}

/// Reads the tree from the section's bytes; data is found by RVA in any section.
class TreeReader {
 public:
  // Keeps references, so the image and headers must outlive the reader. Bytes past the virtual
  // size are file padding and are left out of the bounds; a virtual size of 0 means that the raw
  // size counts.
  TreeReader(const std::string& image, const Headers& headers, const Section& section)
      : image_(image), headers_(headers), base_(section.rawOffset),
        size_(std::min(section.rawSize, section.virtualSize ? section.virtualSize : section.rawSize)) {}

  // Three nested loops fix the depth, so a damaged table that points back to an earlier one cannot
  // cause endless descent. Entries with equal keys merge in the maps, and a repeated language
  // keeps the last one read.
  Types read() {
    Types types;
    for (const auto& [type, typeTarget] : entries(0, false)) {
      Names& names = types[type];
      for (const auto& [name, nameTarget] : entries(typeTarget, false)) {
        Languages& languages = names[name];
        for (const auto& [language, leaf] : entries(nameTarget, true)) languages[language.id] = dataEntry(leaf);
      }
    }
    return types;
  }

 private:
  [[noreturn]] static void damaged(const std::string& what) { throw PeError("the resource directory is damaged: " + what); }

  // Offsets here count from the section's start, not the file's; `base_` is added when a field is
  // read.
  void need(std::uint64_t offset, std::uint64_t size) const {
    if (offset > size_ || size > size_ - offset) damaged("an offset points outside the section");
  }

  // Reads one directory table at `offset`. `leaves` tells whether its entries must lead to data
  // entries (true) or to further tables (false); the offsets returned have the flag bit removed.
  std::vector<std::pair<Key, std::uint32_t>> entries(std::uint32_t offset, bool leaves) {
    need(offset, 16);
    // Named and numbered entries are counted apart but stand in one run. The sum is made in
    // size_t, since two 16-bit counts can exceed 16 bits.
    const std::size_t count = u16(image_, base_ + offset + 12) + std::size_t{u16(image_, base_ + offset + 14)};
    need(offset + 16, 8 * count);
    std::vector<std::pair<Key, std::uint32_t>> found;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = base_ + offset + 16 + 8 * i;
      const std::uint32_t nameField = u32(image_, at), target = u32(image_, at + 4);
      Key key;
      // The high bit marks an offset to a string: 0x80000120 means the name at section offset
      // 0x120. Without it the field is the id itself.
      if (nameField & HIGH_BIT) {
        const std::uint32_t string = nameField & ~HIGH_BIT;
        need(string, 2);
        const std::size_t length = u16(image_, base_ + string);
        // The length counts UTF-16 units, so a name of 5 units needs 10 bytes after its length
        // field.
        need(string + 2, 2 * length);
        key.named = true;
        for (std::size_t c = 0; c < length; ++c) key.name += static_cast<char16_t>(u16(image_, base_ + string + 2 + 2 * c));
      } else {
        key.id = nameField;
      }
      // Types and names lead to directories, languages to data entries: the tree has three levels.
      if (((target & HIGH_BIT) != 0) == leaves) damaged("an entry at the wrong level");
      found.emplace_back(key, target & ~HIGH_BIT);
    }
    return found;
  }

  // Unlike the offsets in the tables, a data entry's address is relative to the image and must be
  // turned into a file offset through the section that holds it.
  Leaf dataEntry(std::uint32_t offset) {
    need(offset, 16);
    const std::uint32_t rva = u32(image_, base_ + offset), size = u32(image_, base_ + offset + 4);
    for (const Section& section : headers_.sections) {
      // The whole resource must lie in the section's file bytes. For a section at address 0x5000
      // and file offset 0x3000, data at 0x5120 is read from 0x3120.
      if (section.holds(rva) && rva - section.virtualAddress + std::uint64_t{size} <= section.rawSize) {
        return {u32(image_, base_ + offset + 8), image_.substr(section.rawOffset + (rva - section.virtualAddress), size)};
      }
    }
    damaged("resource data outside the file's sections");
  }

  const std::string& image_;
  const Headers& headers_;
  std::size_t base_;
  std::size_t size_;
};

// Removals come first, so a resource named in both lists ends up attached. Removing something
// absent is no error.
void applyChanges(Types& types, const std::vector<Attachment>& attachments, const std::vector<ResourceName>& removals) {
  for (const ResourceName& removal : removals) {
    const auto type = types.find(typeKey(removal.type));
    if (type == types.end()) continue;
    type->second.erase(idKey(removal.id));
    // A type without names would otherwise be written as an empty table.
    if (type->second.empty()) types.erase(type);
  }
  for (const Attachment& attachment : attachments) {
    // The size field of a data entry has 32 bits.
    if (attachment.bytes.size() > 0xFFFFFFFFu) throw PeError("a resource of 4 GiB or more");
    Languages& languages = types[typeKey(attachment.type)][idKey(attachment.id)];
    if (languages.empty()) languages[LANGUAGE_NEUTRAL] = Leaf{};
    // An existing resource gets the new bytes in each of its languages, so a lookup does not find
    // old data under another one. The languages and code pages stay as they were.
    for (auto& [language, leaf] : languages) leaf.bytes = attachment.bytes;
  }
}

/// Bytes of a key's name string in the section: its length and UTF-16 units; none for an id.
std::size_t stringSize(const Key& key) { return key.named ? 2 + 2 * key.name.size() : 0; }

/// Bytes of a directory table of `entries` entries.
std::size_t tableSize(std::size_t entries) { return 16 + 8 * entries; }

/// The section's new content for a section at `rva`: directory tables, data entries, name
/// strings, then each resource's bytes on an 8-byte boundary, left where they are. The parts
/// are measured first, then written in one pass of the tree.
class TreeWriter {
 public:
  // Measures the parts and sets one write position for each. For one type named PATCHDATA with one
  // id and one language, three tables take 3 * 24 = 72 bytes, the data entry starts at 72 and the
  // string at 88; the string's 20 bytes end at 108, so the data starts at 112. `types` must
  // outlive the writer and stay unchanged.
  TreeWriter(const Types& types, std::uint32_t rva) : types_(types), rva_(rva) {
    std::size_t directories = tableSize(types.size()), leaves = 0, strings = 0;
    for (const auto& [type, names] : types) {
      directories += tableSize(names.size());
      strings += stringSize(type);
      for (const auto& [name, languages] : names) {
        directories += tableSize(languages.size());
        strings += stringSize(name);
        leaves += languages.size();
      }
    }
    // The root table sits at offset 0, so the first table claimed comes right after it.
    nextDirectory_ = tableSize(types.size());
    nextLeaf_ = directories;
    nextString_ = directories + 16 * leaves;
    nextData_ = alignUp(nextString_ + strings, 8);
    // The zeros also serve as the values of fields that are not stored later, such as a table's
    // time stamp and version.
    out_ = SplicedBytes(std::string(nextData_, '\0'));
  }

  // Usable once, on an expiring writer: the write positions move forward and the result is moved
  // out.
  SplicedBytes write() && {
    writeTableHeader(0, types_);
    std::size_t typeEntry = 16;
    for (const auto& [type, names] : types_) {
      const std::size_t typeTable = claimTable(typeEntry, type, names.size());
      writeTableHeader(typeTable, names);
      std::size_t nameEntry = typeTable + 16;
      for (const auto& [name, languages] : names) {
        writeLanguages(claimTable(nameEntry, name, languages.size()), languages);
        nameEntry += 8;
      }
      typeEntry += 8;
    }
    // Data addresses are stored in 32 bits while writing; they are right if the section's end fits
    // too, and otherwise the result is thrown away here.
    if (out_.size() > 0xFFFFFFFFu - rva_) throw PeError("the resources would not fit the image's 4 GiB");
    return std::move(out_);
  }

 private:
  /// Writes the directory entry at `entry` for `key`, pointing at a new table of `entries`
  /// entries, whose offset it returns.
  std::size_t claimTable(std::size_t entry, const Key& key, std::size_t entries) {
    // Space is claimed before the table's own entries are written, so tables claimed for its
    // children land behind it.
    const std::size_t table = nextDirectory_;
    nextDirectory_ += tableSize(entries);
    writeKey(entry, key);
    // The high bit marks the target as a table: one at offset 24 is stored as 0x80000018.
    out_.store(entry + 4, HIGH_BIT | table, 4);
    return table;
  }

  /// A table's counts of named and numbered entries; named ones sort first, as the keys do.
  template <class Map>
  void writeTableHeader(std::size_t table, const Map& entries) {
    std::size_t named = 0;
    for (const auto& entry : entries) named += entry.first.named;
    out_.store(table + 12, named, 2);
    out_.store(table + 14, entries.size() - named, 2);
  }

  void writeKey(std::size_t entry, const Key& key) {
    if (!key.named) {
      out_.store(entry, key.id, 4);
      return;
    }
    out_.store(entry, HIGH_BIT | nextString_, 4);
    // The string has a length and no terminator, just as stringSize() measured it.
    out_.store(nextString_, key.name.size(), 2);
    for (std::size_t c = 0; c < key.name.size(); ++c) out_.store(nextString_ + 2 + 2 * c, key.name[c], 2);
    nextString_ += stringSize(key);
  }

  /// The last level: each language's entry, its data entry, and the resource's bytes.
  void writeLanguages(std::size_t table, const Languages& languages) {
    // Languages are plain ids, so the count of named entries at offset 12 stays zero.
    out_.store(table + 14, languages.size(), 2);
    std::size_t languageEntry = table + 16;
    for (const auto& [language, leaf] : languages) {
      out_.store(languageEntry, language, 4);
      // Without the high bit the entry leads to a data entry, which ends the descent.
      out_.store(languageEntry + 4, nextLeaf_, 4);
      languageEntry += 8;
      // This field needs an address relative to the image, hence `rva_`; the other offsets in the
      // tree are relative to the section.
      out_.store(nextLeaf_, rva_ + nextData_, 4);
      out_.store(nextLeaf_ + 4, leaf.bytes.size(), 4);
      out_.store(nextLeaf_ + 8, leaf.codePage, 4);
      nextLeaf_ += 16;
      // Fills the gap up to the aligned start just stored. Data of 13 bytes at 112 ends at 125, so
      // three zeros follow before the next resource at 128; nothing is added after the last one.
      out_.appendZeros(nextData_ - out_.size());
      out_.append(leaf.bytes);
      nextData_ = alignUp(out_.size(), 8);
    }
  }

  const Types& types_;
  const std::uint32_t rva_;
  std::size_t nextDirectory_ = 0, nextLeaf_ = 0, nextString_ = 0, nextData_ = 0;
  SplicedBytes out_;
};

SplicedBytes layOutTree(const Types& types, std::uint32_t rva) { return TreeWriter(types, rva).write(); }

// ---- The image around the section ------------------------------------------------------------

/// Shifts the debug directory's pointers to data in the moved sections.
void moveDebugData(SplicedBytes& out, const Headers& moved, std::size_t firstMoved, std::int64_t vaDelta,
                   std::uint64_t oldTailStart, std::int64_t rawDelta) {
  const bool listed = static_cast<std::uint32_t>(DIRECTORY_DEBUG) < moved.directoryCount;
  // Read from `out`, not from the old image, because the directory entry may already have been
  // moved along with its section.
  const auto rva = static_cast<std::uint32_t>(listed ? out.load(moved.directories + 8 * DIRECTORY_DEBUG, 4) : 0);
  const auto size = static_cast<std::uint32_t>(listed ? out.load(moved.directories + 8 * DIRECTORY_DEBUG + 4, 4) : 0);
  if (rva == 0 || size == 0) return;
  for (const Section& section : moved.sections) {
    if (!section.holds(rva) || rva - section.virtualAddress + std::uint64_t{size} > section.rawSize) continue;
    // The file position comes from the moved section, since the entries are patched where they now
    // lie.
    const std::size_t table = section.rawOffset + (rva - section.virtualAddress);
    for (std::size_t at = table; at + DEBUG_ENTRY_SIZE <= table + size; at += DEBUG_ENTRY_SIZE) {
      const auto dataRva = static_cast<std::uint32_t>(out.load(at + 20, 4));
      const auto dataOffset = static_cast<std::uint32_t>(out.load(at + 24, 4));
      for (std::size_t i = firstMoved; i < moved.sections.size(); ++i) {
        const Section& target = moved.sections[i];
        // The entry still holds an old address, so it is compared with the section's range before
        // the move. With a shift of 0x1000, a section now at 0xA000 was at 0x9000, and data at
        // 0x9040 becomes 0xA040.
        if (dataRva != 0 && dataRva >= target.virtualAddress - vaDelta &&
            dataRva < target.virtualAddress - vaDelta + target.span()) {
          out.store(at + 20, static_cast<std::uint64_t>(dataRva + vaDelta), 4);
          break;
        }
      }
      // The file offset is shifted separately, as the file and memory distances can differ. Data
      // before the old end of the resources keeps its offset.
      if (dataOffset >= oldTailStart) out.store(at + 24, static_cast<std::uint64_t>(dataOffset + rawDelta), 4);
    }
    return;
  }
}

/// The resource section, after checking the headers around it.
const Section& resourceSection(const std::string& image, const Headers& headers) {
  const std::uint32_t resourceRva = directoryRva(image, headers, DIRECTORY_RESOURCE);
  for (const Section& section : headers.sections) {
    // The section must start exactly where the resource directory does, since its content is
    // replaced as a whole from the first byte. The reference points into `headers`, which
    // changedPeImage() relies on to find the section's index.
    if (resourceRva != 0 && section.virtualAddress == resourceRva) return section;
  }
  throw PeError("the executable has no resource section of its own to rewrite");
}

// Units above 0xFF have no single-byte form here and appear as '?', so two different names can
// look alike in the listing.
std::string shown(const Key& key) {
  if (!key.named) return std::to_string(key.id);
  std::string text;
  for (char16_t c : key.name) text += c <= 0xFF ? static_cast<char>(c) : '?';
  return text;
}

/// The checksum of an image taken piece by piece: 16-bit little-endian words at even offsets,
/// folded into 16 bits as they are added, without the checksum field's two words.
class PeChecksum {
 public:
  explicit PeChecksum(std::uint64_t field) : field_(field) {}

  // Pieces may end at an odd offset: the low byte waits in `low_` until its partner arrives with
  // the next piece. Bytes 0x34 and 0x12 make the word 0x1234.
  void add(std::string_view bytes) {
    for (unsigned char byte : bytes) {
      if (offset_ % 2 == 0) {
        low_ = byte;
      } else {
        addWord(offset_ - 1, low_ | std::uint32_t{byte} << 8);
      }
      ++offset_;
    }
  }

  /// The sum of every byte added, then the file's length.
  std::uint32_t value() {
    // A last byte without its pair is a word of its own.
    if (offset_ % 2 == 1) addWord(offset_ - 1, low_);
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    // The length is added after the folding, so the result can exceed 16 bits. Call value() once,
    // after the last add(), because it changes the running sum.
    return static_cast<std::uint32_t>(sum_ + offset_);
  }

 private:
  void addWord(std::uint64_t at, std::uint32_t word) {
    // Leaving out the field's own two words gives the same sum before and after the checksum is
    // stored.
    if (at == field_ || at == field_ + 2) return;
    sum_ += word;
    // The carry returns to the low end: 0xFFFF + 2 = 0x10001 folds to 2. This keeps the sum within
    // 16 bits however long the file is.
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }

  std::uint64_t field_;
  std::uint64_t offset_ = 0;
  std::uint64_t sum_ = 0;
  std::uint32_t low_ = 0;
};

}  // namespace

// Flattens the tree into one record per language, in the order of the maps, with the bytes copied
// out.
std::vector<PeResource> readPeResources(const std::string& image) {
  const Headers headers = readHeaders(image);
  std::vector<PeResource> resources;
  for (const auto& [type, names] : TreeReader(image, headers, resourceSection(image, headers)).read()) {
    for (const auto& [name, languages] : names) {
      for (const auto& [language, leaf] : languages) resources.push_back({shown(type), shown(name), language, leaf.bytes.toString()});
    }
  }
  return resources;
}

// Computes the value afresh and ignores the one stored in the image, so the two can be compared.
std::uint32_t peChecksum(const std::string& image) {
  PeChecksum sum(readHeaders(image).checksum);
  sum.add(image);
  return sum.value();
}

// Unsuitable layouts are refused before anything is built, and `image` itself is not changed.
// Positions are tested against the old `headers` and written from `moved`; mixing the two would
// shift a field twice or not at all.
SplicedBytes changedPeImage(const std::string& image, const std::vector<Attachment>& attachments,
                            const std::vector<ResourceName>& removals) {
  const Headers headers = readHeaders(image);
  if (directoryRva(image, headers, DIRECTORY_SECURITY) != 0) {
    throw PeError("the executable is signed; changing its resources would break the signature");
  }
  const Section* resource = &resourceSection(image, headers);
  const std::size_t index = static_cast<std::size_t>(resource - headers.sections.data());
  // From here on, the file's bytes are copied unchanged behind the new resources.
  const std::uint64_t oldTailStart = std::uint64_t{resource->rawOffset} + resource->rawSize;
  for (std::size_t i = 0; i < headers.sections.size(); ++i) {
    const Section& section = headers.sections[i];
    // The sections after this one in the table are the ones that get shifted, so a section earlier
    // in the table must not lie behind the resources in memory.
    if (i < index && section.virtualAddress > resource->virtualAddress) {
      throw PeError("section " + section.name + " lies behind the resources in memory but before them in the table");
    }
    // Code may refer to the addresses of sections used at run time, so those cannot be moved;
    // discardable ones can. They must also lie behind the resources both in memory and in the
    // file, because both shifts apply to them.
    if (i > index && ((section.characteristics & SCN_MEM_DISCARDABLE) == 0 ||
                      section.virtualAddress < resource->virtualAddress ||
                      (section.rawSize != 0 && section.rawOffset < oldTailStart))) {
      throw PeError("section " + section.name +
                    " follows the resource section and is in use at run time, so the resources"
                    " cannot grow; they must be the last section but for discardable ones");
    }
  }

  Types types = TreeReader(image, headers, *resource).read();
  applyChanges(types, attachments, removals);
  const SplicedBytes content = layOutTree(types, resource->virtualAddress);

  const std::int64_t fileAlignment = headers.fileAlignment, sectionAlignment = headers.sectionAlignment;
  const std::int64_t oldRaw = resource->rawSize;
  // The raw size changes by whole file alignment steps, so the sections behind stay aligned. With
  // alignment 0x200 and an old size of 0x400, content of 0x4C0 gives 0x600 and content of 0x1F0
  // gives 0x200.
  const std::int64_t newRaw = oldRaw + ceilDiv(static_cast<std::int64_t>(content.size()) - oldRaw, fileAlignment) * fileAlignment;
  const std::int64_t rawDelta = newRaw - oldRaw;
  std::int64_t vaDelta = 0;
  if (index + 1 < headers.sections.size()) {
    const std::int64_t oldSpan = std::int64_t{headers.sections[index + 1].virtualAddress} - resource->virtualAddress;
    // The next section moves to the first aligned address after the content. With alignment
    // 0x1000, an old distance of 0x3000 and content of 0x4100, the shift is 0x5000 - 0x3000 =
    // 0x2000; a negative shift closes the gap after shrinking.
    vaDelta = static_cast<std::int64_t>(alignUp(content.size(), headers.sectionAlignment)) - oldSpan;
    // Matters when the old distance was no multiple of the alignment; the shift itself must be
    // one.
    vaDelta = ceilDiv(vaDelta, sectionAlignment) * sectionAlignment;
  }

  // The headers come before every section's bytes, so every field written below lies in the
  // held bytes before the resources; only the debug data may lie behind them.
  SplicedBytes out(image.substr(0, resource->rawOffset));
  out.append(content);
  // Pads the content to its new raw size, so that the bytes behind it start exactly `rawDelta`
  // away from their old place.
  out.appendZeros(resource->rawOffset + static_cast<std::uint64_t>(newRaw) - out.size());
  // Takes everything up to the end of the file, including data appended after the last section.
  out.append(std::string_view(image).substr(static_cast<std::size_t>(oldTailStart)));

  // The section table as it is written, for what follows.
  Headers moved = headers;
  // The virtual size is the exact content, the raw size the padded one.
  moved.sections[index].virtualSize = static_cast<std::uint32_t>(content.size());
  moved.sections[index].rawSize = static_cast<std::uint32_t>(newRaw);
  out.store(resource->header + 8, moved.sections[index].virtualSize, 4);
  out.store(resource->header + 16, moved.sections[index].rawSize, 4);
  for (std::size_t i = index + 1; i < headers.sections.size(); ++i) {
    Section& section = moved.sections[i];
    section.virtualAddress = static_cast<std::uint32_t>(section.virtualAddress + vaDelta);
    out.store(section.header + 12, section.virtualAddress, 4);
    // A section without file bytes has no data that moved, so its offset field is left alone.
    if (section.rawSize != 0) {
      section.rawOffset = static_cast<std::uint32_t>(section.rawOffset + rawDelta);
      out.store(section.header + 20, section.rawOffset, 4);
    }
  }
  // Directories that point into moved sections (base relocations, debug) move with them.
  for (std::uint32_t d = 0; d < headers.directoryCount; ++d) {
    const std::uint32_t rva = u32(image, headers.directories + 8 * d);
    // The security entry holds a file offset instead of an address, and the resource entry is
    // written on its own below.
    if (d == DIRECTORY_SECURITY || d == DIRECTORY_RESOURCE || rva == 0) continue;
    for (std::size_t i = index + 1; i < headers.sections.size(); ++i) {
      // Tested with the old ranges, because `rva` comes from the old image.
      if (headers.sections[i].holds(rva)) out.store(headers.directories + 8 * d, static_cast<std::uint64_t>(rva + vaDelta), 4);
    }
  }
  out.store(headers.directories + 8 * DIRECTORY_RESOURCE, resource->virtualAddress, 4);
  out.store(headers.directories + 8 * DIRECTORY_RESOURCE + 4, content.size(), 4);
  const std::uint32_t symbols = u32(image, headers.coff + 8);
  // The COFF symbol table is located by file offset, so it takes the file shift, and only when it
  // lies behind the resources.
  if (symbols != 0 && symbols >= oldTailStart) out.store(headers.coff + 8, static_cast<std::uint64_t>(symbols + rawDelta), 4);
  if (resource->characteristics & SCN_CNT_INITIALIZED_DATA) {
    // The header's total of initialized data counts raw sizes, so it changes by the same amount as
    // this section's.
    out.store(headers.optional + 8, static_cast<std::uint64_t>(u32(image, headers.optional + 8) + rawDelta), 4);
  }

  std::uint64_t imageEnd = 0;
  for (const Section& section : moved.sections) {
    // The image ends at the highest aligned section end. A section at 0x9000 of size 0x1234 with
    // alignment 0x1000 ends at 0xB000.
    imageEnd = std::max<std::uint64_t>(imageEnd, alignUp(std::uint64_t{section.virtualAddress} +
                                                            (section.virtualSize ? section.virtualSize : section.rawSize),
                                                        headers.sectionAlignment));
  }
  out.store(headers.optional + 56, imageEnd, 4);
  // Must follow the directory updates above, since it reads the debug directory's address from
  // `out`.
  moveDebugData(out, moved, index + 1, vaDelta, oldTailStart, rawDelta);
  PeChecksum sum(headers.checksum);
  // Runs after the last of the other changes and goes piece by piece, so the image need not be
  // joined into one string for it.
  out.write([&](std::string_view piece) { sum.add(piece); });
  out.store(headers.checksum, sum.value(), 4);
  return out;
}

// Joins the pieces into one string, so the whole result is held in memory; changedPeImage() avoids
// that for large packages.
std::string changePeResources(const std::string& image, const std::vector<Attachment>& attachments,
                              const std::vector<ResourceName>& removals) {
  return changedPeImage(image, attachments, removals).toString();
}

}  // namespace tools
