// The process-wide message table.
#include "package/messages.h"

namespace install {

const char16_t* MessageTable[MESSAGE_COUNT] = {};

const char16_t* message(MessageId id) {
  const char16_t* text = MessageTable[id];
  return text ? text : u"";
}

}  // namespace install
