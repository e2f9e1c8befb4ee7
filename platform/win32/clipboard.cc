/*
 * Implements the clipboard on Win32 with CF_UNICODETEXT in movable global memory. Open and Close
 * bracket GetText and SetText, whose clipboard calls need the clipboard open on the calling
 * thread.
 */
#include "platform/win32/clipboard.h"

#include <cstring>

#include "core/common/logging.h"
#include "platform/win32/os.h"

namespace velmo::platform::win32 {

bool Win32Clipboard::Open(ErrorCode* error) {
  if (OpenClipboard(nullptr)) {
    if (error) *error = 0;
    return true;
  }
  if (error) *error = GetLastError();
  return false;
}

void Win32Clipboard::Close() { CloseClipboard(); }

ClipboardText Win32Clipboard::GetText() {
  ClipboardText result;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) {
    result.status = ClipboardText::Status::kNoData;
    return result;
  }
  const auto* units = static_cast<const char16_t*>(GlobalLock(data));
  if (units == nullptr) {
    result.status = ClipboardText::Status::kLockFailed;
    return result;
  }
  // GlobalSize may exceed what was written, and the block need not hold a NUL, so the scan is
  // bounded by the block's size in UTF-16 units.
  const size_t capacity = GlobalSize(data) / sizeof(char16_t);
  size_t length = 0;
  while (length < capacity && units[length] != u'\0') ++length;
  // For a block written from "before\0after", the scan stops at unit 6 and returns "before".
  result.text.assign(units, length);
  GlobalUnlock(data);
  result.status = ClipboardText::Status::kOk;
  return result;
}

ClipboardSetStatus Win32Clipboard::SetText(std::u16string_view text) {
  // One unit more than the text, for the terminator: "plain" needs 12 bytes.
  const size_t bytes = (text.size() + 1) * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return ClipboardSetStatus::kAllocFailed;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return ClipboardSetStatus::kLockFailed;
  }
  // Zeroing first leaves the final unit as the NUL, and makes empty text a lone terminator.
  std::memset(target, 0, bytes);
  if (!text.empty()) {
    std::memcpy(target, text.data(), text.size() * sizeof(char16_t));
  }
  GlobalUnlock(memory);
  // On success the system owns the memory; on failure it is still ours.
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    BOX_LOG_ERROR(log::kDriver)
        << "win32 Unable to set clipboard data, Error : " << GetLastError();
    GlobalFree(memory);
  }
  return ClipboardSetStatus::kOk;
}

}  // namespace velmo::platform::win32
