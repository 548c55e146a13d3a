// attach_resources: puts a package and the message text into a built installer, the Linux
// edition (the table after its image) or a Windows executable (its resource section).
//   attach_resources [-o OUTPUT] INSTALLER [TYPE:ID=FILE]... [--remove TYPE:ID]...
//   e.g. attach_resources installer PATCHDATA:101=patch.pkg LOCAL:103=messages.txt
// Without -o the installer is rewritten in place (through a temporary file and a rename).
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/attaching/pe_resources.h"
#include "tools/attaching/pe_version.h"
#include "tools/attaching/resource_attacher.h"

namespace {

int usage() {
  std::cerr << "usage: attach_resources [-o OUTPUT] INSTALLER [TYPE:ID=FILE]... [--remove TYPE:ID]...\n"
               "  e.g. attach_resources installer PATCHDATA:101=patch.pkg LOCAL:103=messages.txt\n"
               "  INSTALLER is the Linux edition or a Windows executable (PE32 or PE32+); on\n"
               "  Windows a TYPE of digits only is a numbered type (24: the manifest).\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, installer;
  std::vector<std::string> arguments, removalArguments;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--remove" && i + 1 < argc) {
      removalArguments.push_back(argv[++i]);
    } else if (installer.empty()) {
      installer = arg;
    } else {
      arguments.push_back(arg);
    }
  }
  if (installer.empty() || (arguments.empty() && removalArguments.empty())) return usage();
  if (output.empty()) output = installer;

  try {
    std::vector<tools::Attachment> attachments;
    for (const std::string& argument : arguments) attachments.push_back(tools::readAttachment(argument));
    std::vector<tools::ResourceName> removals;
    for (const std::string& argument : removalArguments) removals.push_back(tools::readResourceName(argument));
    std::ifstream in(installer, std::ios::binary);
    if (!in) throw tools::AttachError("cannot read " + installer);
    const std::string image(std::istreambuf_iterator<char>(in), {});
    const bool windows = image.compare(0, 2, "MZ") == 0;
    // A package put into a Windows executable brings its version into the version resource.
    bool unversioned = false;
    const tools::SplicedBytes result =
        windows ? tools::changedPeImage(image, tools::withPackageVersion(attachments, &unversioned), removals)
                : tools::attachedImage(image, attachments, removals);

    struct stat status;
    const mode_t mode = ::stat(installer.c_str(), &status) == 0 ? status.st_mode & 07777 : 0755;
    const std::string temporary = output + ".attaching";
    {
      // The attached files are copied piece by piece, never held whole.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      result.write([&](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
      out.close();
      if (!out) throw tools::AttachError("cannot write " + temporary);
    }
    ::chmod(temporary.c_str(), mode);
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
      std::remove(temporary.c_str());
      throw tools::AttachError("cannot replace " + output);
    }
    for (const tools::Attachment& a : attachments) {
      std::cout << "attached " << a.type << ' ' << a.id << " (" << a.bytes.size() << " bytes)\n";
    }
    for (const tools::ResourceName& r : removals) std::cout << "removed " << r.type << ' ' << r.id << '\n';
    if (unversioned) {
      std::cerr << "attach_resources: PATCHDATA 101 is no installer package; the version resource"
                   " is left as it was\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "attach_resources: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
