// Writing the attached resource table: resource bytes, directory, trailer.
#include "tools/attaching/resource_attacher.h"

#include "platform/little_endian.h"

#include <cstdlib>

#include "platform/posix/attached_resources.h"

namespace tools {

using platform::appendLittleEndian;

// Builds an installer image with a resource table behind it and turns command-line words into the
// attachments and names that go into it. The old table is split into entries and cut off the
// image, removals and new attachments change that list, and a complete table is written from it.
// The layout is image, padded resources, directory, trailer, so offsets are known by the time the
// directory and trailer record them. File-backed attachments stay unread until the result is
// written or turned into a string.
SplicedBytes attachedImage(const std::string& executable, const std::vector<Attachment>& attachments,
                           const std::vector<ResourceName>& removals) {
  namespace posix = platform::posix;
  std::vector<Attachment> entries;
  std::string image = executable;
  const auto* bytes = reinterpret_cast<const unsigned char*>(executable.data());
  if (auto old = posix::parseResourceTable(bytes, 0, executable.size())) {
    // Cutting at the old table's start keeps tables from piling up when an installer is attached
    // to repeatedly. Entry offsets index the untouched input, so the cut does not disturb them.
    image.resize(old->tableStart);
    for (const posix::AttachedEntry& entry : old->entries) {
      entries.push_back({entry.type, entry.id, executable.substr(entry.offset, entry.size)});
    }
  }
  // Removals come before the additions, so a name in both lists ends up attached.
  for (const ResourceName& removal : removals) {
    for (auto it = entries.begin(); it != entries.end();) {
      it = it->type == removal.type && it->id == removal.id ? entries.erase(it) : it + 1;
    }
  }
  for (const Attachment& attachment : attachments) {
    // The directory stores the type's length in two bytes and, below, the resource's size in four.
    if (attachment.type.empty() || attachment.type.size() > 0xFFFF) {
      throw AttachError("a resource type must have 1 to 65535 bytes");
    }
    if (attachment.bytes.size() > 0xFFFFFFFFu) throw AttachError("a resource of 4 GiB or more");
    // An equal entry is dropped and the new one goes to the end, so of two attachments with the
    // same name the later wins.
    for (auto it = entries.begin(); it != entries.end();) {
      it = it->type == attachment.type && it->id == attachment.id ? entries.erase(it) : it + 1;
    }
    entries.push_back(attachment);
  }

  SplicedBytes out(std::move(image));
  // Taken before any padding, so a later run can cut back to exactly the original image.
  const std::uint64_t tableStart = out.size();
  std::string directory;
  for (const Attachment& entry : entries) {
    // Each resource starts on a 16-byte boundary of the file, as a linked section would.
    out.appendZeros((16 - out.size() % 16) % 16);
    // A record is 18 fixed bytes plus the type, 27 for "PATCHDATA". The offset is read after the
    // padding and before the bytes are appended: at size 43, five zeros make it 48.
    appendLittleEndian(directory, entry.id, 4);
    appendLittleEndian(directory, entry.bytes.size(), 4);
    appendLittleEndian(directory, out.size(), 8);
    appendLittleEndian(directory, entry.type.size(), 2);
    directory += entry.type;
    out.append(entry.bytes);
  }
  const std::uint64_t directoryOffset = out.size();
  std::string trailer;
  appendLittleEndian(trailer, tableStart, 8);
  appendLittleEndian(trailer, directoryOffset, 8);
  appendLittleEndian(trailer, entries.size(), 4);
  appendLittleEndian(trailer, directory.size(), 4);
  trailer.append(posix::RESOURCE_TABLE_MAGIC, sizeof posix::RESOURCE_TABLE_MAGIC);
  out.append(directory);
  out.append(trailer);
  return out;
}

std::string attachResources(const std::string& executable, const std::vector<Attachment>& attachments,
                            const std::vector<ResourceName>& removals) {
  return attachedImage(executable, attachments, removals).toString();
}

namespace {

/// TYPE:ID from `name`, where `argument` is the whole argument for messages.
ResourceName parseResourceName(const std::string& name, const std::string& argument, const char* form) {
  // The first colon divides, so "A:1:2" leaves "1:2" as the id and is refused below.
  const std::size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0) {
    throw AttachError(std::string("expected ") + form + ", got \"" + argument + "\"");
  }
  const std::string idText = name.substr(colon + 1);
  char* end = nullptr;
  const unsigned long id = std::strtoul(idText.c_str(), &end, 10);
  // An empty id also leaves the end pointer on the NUL, hence its own test.
  if (idText.empty() || *end != '\0' || id > 0xFFFF) {
    throw AttachError("resource id must be a number up to 65535 in \"" + argument + "\"");
  }
  return {name.substr(0, colon), static_cast<unsigned>(id)};
}

}  // namespace

Attachment readAttachment(const std::string& argument) {
  const std::size_t colon = argument.find(':');
  // Searching from the colon lets the type contain an equals sign, and the path may hold more of
  // them: "A=B:1=x=y" gives type "A=B", id 1 and path "x=y".
  const std::size_t equals = argument.find('=', colon == std::string::npos ? 0 : colon);
  if (equals == std::string::npos) throw AttachError("expected TYPE:ID=FILE, got \"" + argument + "\"");
  const ResourceName name = parseResourceName(argument.substr(0, equals), argument, "TYPE:ID=FILE");
  const std::string path = argument.substr(equals + 1);
  try {
    return {name.type, name.id, SplicedBytes::wholeFile(path)};
  } catch (const FileReadError&) {
    throw AttachError("cannot read " + path);
  }
}

ResourceName readResourceName(const std::string& argument) {
  return parseResourceName(argument, argument, "TYPE:ID");
}

}  // namespace tools
