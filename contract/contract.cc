/*
 * Parses contract bytes into a message under the nesting limit, clearing the message first so an
 * empty buffer leaves every field at its default.
 */
#include "contract/contract.h"

#include <google/protobuf/io/coded_stream.h>

namespace velmo {

bool ParseContract(const void* data, size_t size,
                   google::protobuf::MessageLite* message) {
  message->Clear();
  if (size == 0) return true;
  // CodedInputStream takes an int length, so larger buffers are refused before the cast.
  if (size > static_cast<size_t>(INT32_MAX)) return false;
  google::protobuf::io::CodedInputStream input(
      static_cast<const uint8_t*>(data), static_cast<int>(size));
  input.SetRecursionLimit(kParseRecursionLimit);
  if (!message->MergePartialFromCodedStream(&input) ||
      !input.ConsumedEntireMessage() || !message->IsInitialized()) {
    message->Clear();
    return false;
  }
  return true;
}

}  // namespace velmo
