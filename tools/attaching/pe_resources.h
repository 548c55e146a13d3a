// Resources of a built Windows executable (PE32 or PE32+), changed without a compiler: the
// resource tree is read, changed and written anew into the resource section, and the headers
// that describe the section and the image follow.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/attaching/resource_attacher.h"

namespace tools {

/// Raised for an executable whose resources cannot be changed in place; the message says why.
struct PeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// `image` with its resource tree changed: each of `removals` taken out (all its languages),
/// then each attachment put in. An attachment of a type and id that the tree holds replaces
/// the bytes of every language entry it has; a new one gets the neutral language. A type made
/// of digits only ("24") is a numbered type, any other is a named type, stored in upper case
/// as resource compilers store names.
///
/// The resource section must come after every section the program uses at run time: sections
/// behind it may only be discardable ones (base relocations, debug information), which are
/// moved along. Afterwards the section's sizes, the resource and moved data directories, the
/// image and initialized-data sizes, the symbol table's position and the checksum are right.
/// Raises PeError for a file that is not a PE image, has no resource section, is signed, has
/// a section in use behind the resource section, or whose resource tree is damaged.
///
/// The image is laid out with the attachments' bytes where they are: an attachment read from a
/// file stays there, read once for the checksum; the image before and behind the resource
/// section is held. Raises FileReadError too when an attachment's file cannot be read.
SplicedBytes changedPeImage(const std::string& image, const std::vector<Attachment>& attachments,
                            const std::vector<ResourceName>& removals = {});

/// The same image in memory, raising as changedPeImage does.
std::string changePeResources(const std::string& image, const std::vector<Attachment>& attachments,
                              const std::vector<ResourceName>& removals = {});

/// One language entry of a resource, as the tree holds it.
struct PeResource {
  std::string type;  ///< a numbered type in decimal ("24"), or a named one ("PATCHDATA")
  std::string name;  ///< the same for the resource's name or id
  std::uint32_t language = 0;
  std::string bytes;
};

/// Every language entry of the resource tree, in tree order. Names are shown with each UTF-16
/// unit above 0xFF as '?'. Raises PeError as changePeResources does for a file it cannot read.
std::vector<PeResource> readPeResources(const std::string& image);

/// The checksum the optional header holds for `image`: the ones'-complement-style sum of its
/// 16-bit words, without the checksum field itself, plus the file's length. Raises PeError
/// when `image` has no PE headers.
std::uint32_t peChecksum(const std::string& image);

}  // namespace tools
