// attach_resources: puts a package and the message text into a built installer, the Linux
// edition (the table after its image) or a Windows executable (its resource section).
//   attach_resources [-o OUTPUT] [--copyright TEXT] [--game-version TEXT] INSTALLER
//                    [TYPE:ID=FILE]... [--remove TYPE:ID]...
// Without -o the installer is rewritten in place (through a temporary file and a rename).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "package/package_check.h"
#include "resources/resource_ids.h"
#include "tools/files/author_path.h"
#include "tools/files/command_arguments.h"
#include "tools/attaching/pe_resources.h"
#include "tools/attaching/pe_version.h"
#include "tools/attaching/resource_attacher.h"

namespace {

/// A resource's "TYPE:ID" form, as the arguments write it.
std::string resourceArgument(const char* type, int id) { return std::string(type) + ":" + std::to_string(id); }

int usage() {
  const std::string example = "attach_resources installer " +
                              resourceArgument(install::PATCHDATA_TYPE, IDR_PATCHDATA) + "=patch.pkg " +
                              resourceArgument(RESOURCE_TYPE_TEXT(IDR_MESSAGES_TYPE), IDR_MESSAGES) +
                              "=messages.txt";
  std::cerr << "usage: attach_resources [-o OUTPUT] [--copyright TEXT] [--game-version TEXT] INSTALLER\n"
               "                        [TYPE:ID=FILE]... [--remove TYPE:ID]...\n"
               "  e.g. " << example << "\n"
               "  INSTALLER is the Linux edition or a Windows executable (PE32 or PE32+); on\n"
               "  Windows a TYPE of digits only is a numbered type (24: the manifest).\n"
               "  --copyright and --game-version (the game's version as players know it, such\n"
               "  as 1.5) go into a Windows installer's version resource with the package.\n";
  return 2;
}

/// What the command line asks for.
struct Request {
  std::string installer, output;
  std::vector<tools::Attachment> attachments;
  std::vector<tools::ResourceName> removals;
  tools::VersionTexts versionTexts;
};

/// The request, or nothing when the command line is not one. Raises AttachError when a named
/// file cannot be read.
std::optional<Request> parseRequest(int argc, char** argv) {
  Request request;
  std::vector<std::string> arguments, removalArguments;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      request.output = argv[++i];
    } else if (arg == "--remove" && i + 1 < argc) {
      removalArguments.push_back(argv[++i]);
    } else if (arg == "--copyright" && i + 1 < argc) {
      request.versionTexts.copyright = argv[++i];
    } else if (arg == "--game-version" && i + 1 < argc) {
      request.versionTexts.gameVersion = argv[++i];
    } else if (request.installer.empty()) {
      request.installer = arg;
    } else {
      arguments.push_back(arg);
    }
  }
  if (request.installer.empty() || (arguments.empty() && removalArguments.empty())) return std::nullopt;
  if (request.output.empty()) request.output = request.installer;
  for (const std::string& argument : arguments) request.attachments.push_back(tools::readAttachment(argument));
  for (const std::string& argument : removalArguments) request.removals.push_back(tools::readResourceName(argument));
  return request;
}

/// Writes `image` to `output` through a temporary file and a rename over it, with the
/// permissions of `installer`; the attached files are copied piece by piece, never held whole.
void replaceInstaller(const tools::SplicedBytes& image, const std::string& installer, const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(tools::authorPath(installer), error);
  const fs::perms permissions =
      error ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec
            : status.permissions();
  const std::string temporary = output + ".attaching";
  const fs::path temporaryPath = tools::authorPath(temporary);
  {
    std::ofstream out(temporaryPath, std::ios::binary | std::ios::trunc);
    image.write([&](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
    out.close();
    if (!out) throw tools::AttachError("cannot write " + temporary);
  }
  fs::permissions(temporaryPath, permissions, error);
  // Replaces an existing output on Windows too (MoveFileExW with MOVEFILE_REPLACE_EXISTING).
  fs::rename(temporaryPath, tools::authorPath(output), error);
  if (error) {
    fs::remove(temporaryPath, error);
    throw tools::AttachError("cannot replace " + output);
  }
}

/// The installer's bytes. The file is closed again at once: Windows renames nothing over a
/// file that is open, and the output may be the installer itself.
std::string readInstaller(const std::string& installer) {
  std::ifstream in(tools::authorPath(installer), std::ios::binary);
  if (!in) throw tools::AttachError("cannot read " + installer);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void attach(const Request& request) {
  const std::string image = readInstaller(request.installer);
  const bool windows = image.compare(0, 2, "MZ") == 0;
  // A package put into a Windows executable brings its version into the version resource.
  bool unversioned = false;
  const tools::SplicedBytes result =
      windows ? tools::changedPeImage(image, tools::withPackageVersion(request.attachments, &unversioned,
                                                                              request.versionTexts),
                                      request.removals)
              : tools::attachedImage(image, request.attachments, request.removals);
  replaceInstaller(result, request.installer, request.output);
  for (const tools::Attachment& a : request.attachments) {
    std::cout << "attached " << a.type << ' ' << a.id << " (" << a.bytes.size() << " bytes)\n";
  }
  for (const tools::ResourceName& r : request.removals) std::cout << "removed " << r.type << ' ' << r.id << '\n';
  if (unversioned) {
    std::cerr << "attach_resources: " << install::PATCHDATA_TYPE << ' ' << IDR_PATCHDATA
              << " is no installer package; the version resource is left as it was\n";
  }
}

}  // namespace

int main(int mainArgc, char** mainArgv) {
  tools::Utf8Arguments arguments(mainArgc, mainArgv);
  const int argc = arguments.argc();
  char** argv = arguments.argv();
  try {
    const std::optional<Request> request = parseRequest(argc, argv);
    if (!request) return usage();
    attach(*request);
  } catch (const std::exception& error) {
    std::cerr << "attach_resources: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
