// Signing the Windows installer with the patch author's code-signing certificate (Authenticode,
// SHA-256) through osslsigncode or Microsoft's signtool, whichever the PATH has, so that Windows
// names the publisher instead of warning of an unknown one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tools {

/// The environment variable that holds the certificate's password when no file gives it.
inline constexpr char SIGN_PASSWORD_VARIABLE[] = "MAKE_PATCH_SIGN_PASSWORD";

struct SigningOptions {
  std::optional<std::string> pkcs12File;    ///< --sign-pkcs12 FILE: certificate and key
  std::optional<std::string> passwordFile;  ///< --sign-password-file FILE: its first line
  std::optional<std::string> timestampUrl;  ///< --timestamp-url URL: an RFC 3161 server
};

/// Raised when the installer cannot be signed; the message says why.
struct SigningError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The options' usage lines, for make_patch's help.
extern const char SIGNING_USAGE[];

/// Takes `argument` into `options` when it is one of the signing options, reading its value
/// through `value` (which raises when there is none). False for any other argument.
bool takeSigningOption(const std::string& argument, const std::function<std::string()>& value,
                       SigningOptions& options);

/// Checks, before the long work, that signing as asked can be done: a signer (osslsigncode or
/// signtool) is on the PATH and the given files can be read. Raises SigningError otherwise. Does
/// nothing unless a certificate is given.
void checkSigning(const SigningOptions& options);

/// Proves, before the long work, that the certificate opens with the password: signs a copy of
/// the unsigned executable `sample` in a private folder, without the timestamp, and throws it
/// away. Raises SigningError as checkSigning does, or with the signer's words. Does nothing
/// unless a certificate is given.
void trySigning(const std::filesystem::path& sample, const SigningOptions& options);

/// Whether `options` ask for a signature at all.
inline bool signs(const SigningOptions& options) { return options.pkcs12File.has_value(); }

/// Writes the executable `image` signed as `options` ask (SHA-256, the timestamp when a server
/// is given) as the file `output`, both files on disk. `note` becomes the summary's line on the
/// signature, naming the signer; without a certificate nothing is written and `note` says
/// "unsigned". Raises SigningError with the signer's words when signing fails.
void signWindowsInstaller(const std::filesystem::path& image, const std::filesystem::path& output,
                          const SigningOptions& options, std::string& note);

}  // namespace tools
