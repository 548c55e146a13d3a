// Attaches resources (the package, the message text) to a built Linux installer, in the table
// that platform/posix/attached_resources.h describes and the installer reads at run time.
// (tools/pe_resources.h does the same for a Windows executable.)
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

struct Attachment {
  std::string type;   ///< "PATCHDATA", "LOCAL"
  unsigned id;        ///< 101, 103
  std::string bytes;
};

/// A resource to take out: its type and id.
struct ResourceName {
  std::string type;
  unsigned id;
};

/// Raised for an attachment that the table cannot hold (an empty type or one of 64 KiB or
/// more, 4 GiB of bytes or more).
struct AttachError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// `executable` with `attachments` in its table. A table it already carries is replaced: its
/// entries stay, except those named in `removals` and those of the same type and id as a new
/// attachment. The image before the table is kept byte for byte.
std::string attachResources(const std::string& executable, const std::vector<Attachment>& attachments,
                            const std::vector<ResourceName>& removals = {});

/// Parses "TYPE:ID=FILE" and reads FILE. Raises AttachError when the form is wrong or FILE
/// cannot be read.
Attachment readAttachment(const std::string& argument);

/// Parses "TYPE:ID". Raises AttachError when the form is wrong.
ResourceName readResourceName(const std::string& argument);

}  // namespace tools
