// Attaches resources (the package, the message text) to a built Linux installer, in the table
// that platform/posix/attached_resources.h describes and the installer reads at run time.
// (tools/attaching/pe_resources.h does the same for a Windows executable.)
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/attaching/spliced_bytes.h"

namespace tools {

struct Attachment {
  std::string type;   ///< "PATCHDATA", "LOCAL"
  unsigned id;        ///< 101, 103
  SplicedBytes bytes;  ///< held, or a file's bytes read only when the output is written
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

/// `executable` with `attachments` in its table, laid out with the attachments' bytes where
/// they are (in memory or in files). A table it already carries is replaced: its entries stay,
/// except those named in `removals` and those of the same type and id as a new attachment.
/// The image before the table is kept byte for byte. Raises AttachError for an attachment that
/// the table cannot hold.
SplicedBytes attachedImage(const std::string& executable, const std::vector<Attachment>& attachments,
                           const std::vector<ResourceName>& removals = {});

/// The same image in memory. Raises AttachError as above, FileReadError when an attachment's
/// file cannot be read.
std::string attachResources(const std::string& executable, const std::vector<Attachment>& attachments,
                            const std::vector<ResourceName>& removals = {});

/// Parses "TYPE:ID=FILE"; FILE's bytes are read when the output is written. Raises AttachError
/// when the form is wrong or FILE cannot be opened.
Attachment readAttachment(const std::string& argument);

/// Parses "TYPE:ID". Raises AttachError when the form is wrong.
ResourceName readResourceName(const std::string& argument);

}  // namespace tools
