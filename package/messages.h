// The texts the user reads, by message id. The installation's table is filled once at
// start-up from the "LOCAL" resource and only read afterwards, from any thread.
#pragma once

#include <cstddef>
#include <memory>

namespace install {

enum MessageId : std::size_t {
  MSG_GAME_RUNNING = 0,
  MSG_EXTRACTING = 1,
  MSG_INSTALLING = 2,
  MSG_CANCEL = 3,
  MSG_SUCCESS = 4,
  MSG_CLOSE = 5,
  MSG_CORRUPTED = 6,
  MSG_UNKNOWN_ERROR = 7,
  MSG_WRITE_ERROR = 8,
  MSG_WRONG_EDITION = 9,
  MSG_ALREADY_INSTALLED = 10,
  MSG_NEWER_INSTALLED = 11,
  MSG_CHOOSE_FOLDER = 12,
};

inline constexpr std::size_t MESSAGE_COUNT = 13;

/// The 13 texts: slot k is line k of the message text, NUL-terminated, or null where the text
/// has fewer lines. The slots point into `buffer` when the table was loaded from a message text,
/// or at texts that outlive the table.
struct MessageTable {
  /// The text of message `id`; an empty text for a slot left null.
  const char16_t* text(MessageId id) const { return slots[id] ? slots[id] : u""; }

  const char16_t* slots[MESSAGE_COUNT] = {};
  std::unique_ptr<char16_t[]> buffer;
};

/// Texts written into the program rather than read from the table.
inline constexpr char16_t ERROR_CAPTION[] = u"Error";
inline constexpr char DIALOG_TITLE[] = "Patch Installer";  ///< set through the ANSI call
inline constexpr char16_t LZMA_DECOMPRESS_ERROR[] = u"LZMA Decompress Error";

}  // namespace install
