// attach_resources: puts a package and the message text into a built Linux installer.
//   attach_resources [-o OUTPUT] INSTALLER TYPE:ID=FILE...
//   e.g. attach_resources installer PATCHDATA:101=patch.pkg LOCAL:103=messages.txt
// Without -o the installer is rewritten in place (through a temporary file and a rename).
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tools/resource_attacher.h"

namespace {

// Reads the arguments, loads the attachments and the installer into memory, and writes the
// combined image to a temporary file that is then renamed over the output. Bad usage ends with 2
// and a failure with 1. The output keeps its old content until the rename, so a failure before
// that leaves an installer rewritten in place as it was.
int usage() {
  std::cerr << "usage: attach_resources [-o OUTPUT] INSTALLER TYPE:ID=FILE...\n"
               "  e.g. attach_resources installer PATCHDATA:101=patch.pkg LOCAL:103=messages.txt\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, installer;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A final "-o" with no value after it is not taken as the option; it falls through to the
    // positional arguments.
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (installer.empty()) {
      installer = arg;
    } else {
      arguments.push_back(arg);
    }
  }
  if (installer.empty() || arguments.empty()) return usage();
  if (output.empty()) output = installer;

  try {
    std::vector<tools::Attachment> attachments;
    for (const std::string& argument : arguments) attachments.push_back(tools::readAttachment(argument));
    std::ifstream in(installer, std::ios::binary);
    if (!in) throw tools::AttachError("cannot read " + installer);
    const std::string image(std::istreambuf_iterator<char>(in), {});
    const std::string result = tools::attachResources(image, attachments);

    struct stat status;
    // The mode is read before the rename, which may replace this very file; 0755 serves when it
    // cannot be read.
    const mode_t mode = ::stat(installer.c_str(), &status) == 0 ? status.st_mode & 07777 : 0755;
    const std::string temporary = output + ".attaching";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(result.data(), static_cast<std::streamsize>(result.size()));
      // Closing flushes the buffer, so the test below also sees a write that fails at the last
      // moment, such as on a full disk.
      out.close();
      if (!out) throw tools::AttachError("cannot write " + temporary);
    }
    ::chmod(temporary.c_str(), mode);
    // The temporary file lies beside the output, so the rename stays within one folder and
    // replaces an existing output in one step.
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
      std::remove(temporary.c_str());
      throw tools::AttachError("cannot replace " + output);
    }
    for (const tools::Attachment& a : attachments) {
      std::cout << "attached " << a.type << ' ' << a.id << " (" << a.bytes.size() << " bytes)\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "attach_resources: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
