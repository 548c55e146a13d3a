// The installer's package resource served from a file that make_patch has mapped, so that the
// installer's own worker reads it where it would read the one its executable carries.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "tools/files/mapped_file.h"

namespace tools {

/// While alive, the platform layer's lookup of the package resource (PATCHDATA) finds the bytes
/// of `package`; the lookup is put back as it was when it ends. One at a time.
class ServedPackage {
 public:
  explicit ServedPackage(const MappedFile& package);
  ~ServedPackage();
  ServedPackage(const ServedPackage&) = delete;
  ServedPackage& operator=(const ServedPackage&) = delete;

 private:
  /// The lookup the layer is given: the served package's bytes for PATCHDATA, else nothing.
  static platform::ResourceView lookUp(const char* type, unsigned id);
  static void serve(const MappedFile* package);

  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace tools
