// build_package: builds a package from a payload manifest (format in tools/packages/payload_manifest.h).
//   build_package MANIFEST OUTPUT
#include <fstream>
#include <iostream>

#include "tools/packages/package_builder.h"
#include "tools/packages/payload_manifest.h"

// Turns a manifest into a package file: the manifest is read into a description, serialized,
// packed in memory and written out in one go. Exit code 2 means a wrong argument count, 1 a failed
// build or write, and 0 success. The output file is opened after packing, so a bad manifest leaves
// an existing one untouched.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: build_package MANIFEST OUTPUT\n";
    return 2;
  }
  try {
    const install::PayloadDescription description = tools::readPayloadManifest(argv[1]);
    const std::string payload = install::serializePayload(description);
    // The header announces differences exactly when the payload is laid out with them.
    tools::PackageSettings settings;
    settings.withDifferences = description.withDifferences;
    const std::string package = tools::buildPackage(payload, settings);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    // Closing flushes the buffered bytes, so the test below also sees a write that fails late.
    out.close();
    if (!out) {
      std::cerr << "build_package: cannot write " << argv[2] << '\n';
      return 1;
    }
    // Printed as signed: 4294967295 shows as -1.
    std::cout << "version " << static_cast<std::int32_t>(description.version) << ": "
              << description.files.size() << " files, " << description.fileDifferences.size()
              << " file differences, " << description.archives.size()
              << " archives, " << description.deletedFiles.size() << " deletions; payload "
              << payload.size() << " bytes, package " << package.size() << " bytes\n";
  } catch (const std::exception& error) {
    std::cerr << "build_package: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
