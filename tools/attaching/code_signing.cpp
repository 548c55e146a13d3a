// osslsigncode or signtool run as a child process (signer_process.h), its words kept in a private
// temporary folder. osslsigncode gets the password through a pipe on its standard input, so it
// shows in no process listing; signtool takes it on its command line only.
#include "tools/attaching/code_signing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "tools/attaching/signer_process.h"

namespace tools {

namespace fs = std::filesystem;

const char SIGNING_USAGE[] =
    "  --sign-pkcs12 FILE        sign the Windows installer with this certificate and key\n"
    "                            (PKCS#12; SHA-256, by osslsigncode or signtool, the\n"
    "                            first on the PATH)\n"
    "  --sign-password-file FILE the certificate's password, its first line (default: the\n"
    "                            environment variable MAKE_PATCH_SIGN_PASSWORD, else none)\n"
    "  --timestamp-url URL       an RFC 3161 timestamp server for the signature\n";

namespace {

constexpr char DESCRIPTION[] = "Quillmoor patch installer";

/// The signers taken, in this order, from the PATH: osslsigncode (Linux, and its Windows build),
/// then Microsoft's signtool.
enum class SignerKind { osslsigncode, signtool };
struct Signer {
  SignerKind kind;
  std::string path;
  const char* name() const { return kind == SignerKind::osslsigncode ? "osslsigncode" : "signtool"; }
};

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

/// The first signer on the PATH. Raises SigningError when there is none.
Signer findSigner() {
  for (const SignerKind kind : {SignerKind::osslsigncode, SignerKind::signtool}) {
    Signer signer{kind, ""};
    signer.path = findOnPath(signer.name());
    if (!signer.path.empty()) return signer;
  }
  throw SigningError("signing needs osslsigncode or signtool on the PATH, and neither is there");
}

/// The password the options name: the password file's first line, else the environment
/// variable, else none.
std::optional<std::string> password(const SigningOptions& options) {
  if (options.passwordFile) {
    std::ifstream in(*options.passwordFile, std::ios::binary);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (const char* fromEnvironment = std::getenv(SIGN_PASSWORD_VARIABLE)) return std::string(fromEnvironment);
  return std::nullopt;
}

/// Signs `image` as `output` with `signer`; `timestamped` adds the options' timestamp. Raises
/// SigningError with the signer's words.
void sign(const Signer& signer, const fs::path& image, const fs::path& output, const SigningOptions& options,
          bool timestamped) {
  const PrivateFolder folder;
  std::vector<std::string> arguments;
  std::string input;
  if (signer.kind == SignerKind::osslsigncode) {
    arguments = {signer.path, "sign", "-pkcs12", *options.pkcs12File, "-h", "sha256", "-n", DESCRIPTION};
    if (options.passwordFile) {
      arguments.insert(arguments.end(), {"-readpass", *options.passwordFile});
    } else if (const std::optional<std::string> fromEnvironment = password(options)) {
      // "-": the signer reads the password from its standard input, our pipe.
      input = *fromEnvironment + "\n";
      arguments.insert(arguments.end(), {"-readpass", "-"});
    }
    if (timestamped && options.timestampUrl) arguments.insert(arguments.end(), {"-ts", *options.timestampUrl});
    arguments.insert(arguments.end(), {"-in", image.string(), "-out", output.string()});
  } else {
    // signtool signs in place and takes the password on its command line only.
    std::error_code error;
    fs::copy_file(image, output, fs::copy_options::overwrite_existing, error);
    if (error) throw SigningError("cannot sign the Windows installer: cannot write " + output.string());
    arguments = {signer.path, "sign", "/fd", "SHA256", "/f", *options.pkcs12File, "/d", DESCRIPTION};
    if (const std::optional<std::string> secret = password(options)) arguments.insert(arguments.end(), {"/p", *secret});
    if (timestamped && options.timestampUrl) {
      arguments.insert(arguments.end(), {"/tr", *options.timestampUrl, "/td", "SHA256"});
    }
    arguments.push_back(output.string());
  }
  const fs::path transcript = folder.path() / "signer.txt";
  if (runWithInput(arguments, input, transcript) != 0) {
    std::string said = readAll(transcript);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    std::error_code ignored;
    if (signer.kind == SignerKind::signtool) fs::remove(output, ignored);
    throw SigningError("cannot sign the Windows installer; " + std::string(signer.name()) + " said:\n" + said);
  }
}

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
  findSigner();
  if (!readable(*options.pkcs12File)) {
    throw SigningError("cannot read the certificate " + *options.pkcs12File);
  }
  if (options.passwordFile && !readable(*options.passwordFile)) {
    throw SigningError("cannot read the password file " + *options.passwordFile);
  }
}

void trySigning(const fs::path& sample, const SigningOptions& options) {
  if (!signs(options)) return;
  checkSigning(options);
  const PrivateFolder folder;
  sign(findSigner(), sample, folder.path() / "signed.exe", options, false);
}

void signWindowsInstaller(const fs::path& image, const fs::path& output, const SigningOptions& options,
                          std::string& note) {
  if (!signs(options)) {
    note = "patch_installer.exe is unsigned: Windows will name no publisher"
           " (give --sign-pkcs12 FILE to sign it)";
    return;
  }
  checkSigning(options);
  const Signer signer = findSigner();
  sign(signer, image, output, options, true);
  note = "patch_installer.exe is signed with " + *options.pkcs12File + " by " + signer.name() + " (SHA-256" +
         (options.timestampUrl ? ", timestamped by " + *options.timestampUrl : "") + ")";
}

}  // namespace tools
