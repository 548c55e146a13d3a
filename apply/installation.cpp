// An installation's state as it starts, and how its failures end it.
#include "apply/installation.h"

#include <algorithm>
#include <exception>
#include <new>

#include "platform/zip_file_funcs.h"

namespace install {

Installation::Installation() { platform::fillZipFileFuncs(zipFileFuncs); }

std::uint32_t progressPermille(const InstallProgress& progress) {
  const std::uint64_t total = progress.total.load();
  if (total == 0) return 0;
  // 64-bit sums: both counters may come close to 2^32 in a 32-bit process.
  const std::uint64_t done = std::min<std::uint64_t>(progress.decoded.load(), total) +
                             std::min<std::uint64_t>(progress.consumed.load(), total);
  return static_cast<std::uint32_t>(done * 500 / total);
}

std::string notTheSourceClause(const InstallOutcome& outcome) {
  const std::string from =
      outcome.sourceVersion ? " of version " + std::to_string(*outcome.sourceVersion) : "";
  return outcome.failure.file + " is not the copy" + from + " that this patch updates to version " +
         std::to_string(outcome.packageVersion);
}

std::u16string notTheSourceText(const InstallOutcome& outcome) {
  const std::string text = "This patch cannot be installed: " + notTheSourceClause(outcome) +
                           ". The file has been changed, or belongs to another version of the "
                           "game. Nothing of the game was changed.";
  // Payload names are ASCII (make_patch refuses others), so each byte is one character.
  return std::u16string(text.begin(), text.end());
}

namespace {

/// A copy of the signal's file failure, or none when memory for it cannot be had: the ending
/// of an installation must not fail itself.
FileFailure kept(const FileFailure& failure) noexcept {
  try {
    return failure;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

FailureEnding endingOfCurrentFailure(const MessageTable& messages) {
  try {
    throw;
  } catch (const InstallError& error) {
    return {InstallOutcome::End::failed, error.text, kept(error.failure)};
  } catch (const InstallAbort& abort) {
    if (!abort.reportUnknown) return {InstallOutcome::End::declined, nullptr, kept(abort.failure)};
    return {InstallOutcome::End::failed, messages.text(MSG_UNKNOWN_ERROR),
            kept(abort.failure)};
  } catch (const std::exception&) {
    // Memory exhausted here or on a thread of the installation, a length error: no text of
    // its own.
    return {InstallOutcome::End::failed, messages.text(MSG_UNKNOWN_ERROR), {}};
  }
}

}  // namespace install
