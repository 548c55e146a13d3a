// osslsigncode run as a child process from file to file (signer_process.h), its words kept in a
// private temporary folder; the password reaches it through a pipe on its standard input, so it
// shows in no process listing.
#include "tools/attaching/code_signing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/attaching/signer_process.h"

namespace tools {

namespace fs = std::filesystem;

const char SIGNING_USAGE[] =
    "  --sign-pkcs12 FILE        sign the Windows installer with this certificate and key\n"
    "                            (PKCS#12; SHA-256, with osslsigncode)\n"
    "  --sign-password-file FILE the certificate's password, its first line (default: the\n"
    "                            environment variable MAKE_PATCH_SIGN_PASSWORD, else none)\n"
    "  --timestamp-url URL       an RFC 3161 timestamp server for the signature\n";

namespace {

constexpr char SIGNER[] = "osslsigncode";
constexpr char DESCRIPTION[] = "Quillmoor patch installer";

/// A folder of our own under the system's temporary folder, removed with everything in it.
class PrivateFolder {
 public:
  PrivateFolder() : path_(makePrivateFolder()) {}
  ~PrivateFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool readable(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && std::ifstream(path, std::ios::binary).is_open();
}

/// The signer found on the PATH, or "" when there is none.
std::string signerPath() { return findOnPath(SIGNER); }

}  // namespace

bool takeSigningOption(const std::string& argument, const std::function<std::string()>& value,
                       SigningOptions& options) {
  if (argument == "--sign-pkcs12") {
    options.pkcs12File = value();
  } else if (argument == "--sign-password-file") {
    options.passwordFile = value();
  } else if (argument == "--timestamp-url") {
    options.timestampUrl = value();
  } else {
    return false;
  }
  return true;
}

void checkSigning(const SigningOptions& options) {
  if (!options.pkcs12File) {
    if (options.passwordFile || options.timestampUrl) {
      throw SigningError("--sign-password-file and --timestamp-url need --sign-pkcs12 FILE");
    }
    return;
  }
  if (signerPath().empty()) {
    throw SigningError(std::string("signing needs ") + SIGNER + ", which is not installed");
  }
  if (!readable(*options.pkcs12File)) {
    throw SigningError("cannot read the certificate " + *options.pkcs12File);
  }
  if (options.passwordFile && !readable(*options.passwordFile)) {
    throw SigningError("cannot read the password file " + *options.passwordFile);
  }
}

void signWindowsInstaller(const fs::path& image, const fs::path& output, const SigningOptions& options,
                          std::string& note) {
  if (!signs(options)) {
    note = "patch_installer.exe is unsigned: Windows will name no publisher"
           " (give --sign-pkcs12 FILE to sign it)";
    return;
  }
  checkSigning(options);
  const PrivateFolder folder;
  std::vector<std::string> arguments = {signerPath(), "sign", "-pkcs12", *options.pkcs12File,
                                        "-h", "sha256", "-n", DESCRIPTION};
  std::string password;
  if (options.passwordFile) {
    arguments.insert(arguments.end(), {"-readpass", *options.passwordFile});
  } else if (const char* fromEnvironment = std::getenv(SIGN_PASSWORD_VARIABLE)) {
    // "-": the signer reads the password from its standard input, our pipe.
    password = std::string(fromEnvironment) + "\n";
    arguments.insert(arguments.end(), {"-readpass", "-"});
  }
  if (options.timestampUrl) arguments.insert(arguments.end(), {"-ts", *options.timestampUrl});
  arguments.insert(arguments.end(), {"-in", image.string(), "-out", output.string()});

  const fs::path transcript = folder.path() / "signer.txt";
  if (runWithInput(arguments, password, transcript) != 0) {
    std::string said = readAll(transcript);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    throw SigningError("cannot sign the Windows installer; " + std::string(SIGNER) + " said:\n" +
                       said);
  }
  note = "patch_installer.exe is signed with " + *options.pkcs12File + " (SHA-256" +
         (options.timestampUrl ? ", timestamped by " + *options.timestampUrl : "") + ")";
}

}  // namespace tools
