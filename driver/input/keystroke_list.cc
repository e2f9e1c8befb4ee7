#include "driver/input/keystroke_list.h"

#include <charconv>
#include <optional>
#include <string>

#include "core/common/string_util.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using Result = FinderResult<platform::InputRecord>;

std::optional<uint16_t> ParseHex16(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  if (text.empty() || ec != std::errc() || ptr != end || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

uint32_t FlagsOf(std::string_view letters) {
  uint32_t flags = 0;
  for (const char letter : letters) {
    switch (letter) {
      case 'e':
        flags |= platform::kKeyEventExtendedKey;
        break;
      case 'u':
        flags |= platform::kKeyEventKeyUp;
        break;
      case 'U':
        flags |= platform::kKeyEventUnicode;
        break;
      case 's':
        flags |= platform::kKeyEventScanCode;
        break;
      default:
        break;
    }
  }
  return flags;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

Result ParseKeystrokeList(std::string_view spec) {
  std::vector<platform::InputRecord> records;
  const std::vector<std::string> tokens = string_util::Split(spec, " ");
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const std::string where =
        "token " + std::to_string(i + 1) + " " + Quoted(token);
    platform::InputRecord record = platform::InputRecord::Key(0, 0, 0);
    bool has_field = false;
    for (const std::string& field : string_util::Split(token, ",")) {
      if (field.empty()) continue;
      const std::string_view rest = std::string_view(field).substr(1);
      switch (field[0]) {
        case 'f':
          record.flags |= FlagsOf(rest);
          break;
        case 's':
        case 'v': {
          const std::optional<uint16_t> value = ParseHex16(rest);
          if (!value) {
            return Result::Failure(
                "Invalid keystroke list: " + where + ": field " +
                Quoted(field) + " is not a hexadecimal value from 0 to FFFF");
          }
          (field[0] == 's' ? record.scan : record.vk) = *value;
          break;
        }
        default:
          continue;
      }
      has_field = true;
    }
    if (!has_field) {
      return Result::Failure("Invalid keystroke list: " + where +
                             " has no f, s or v field");
    }
    records.push_back(record);
  }
  return Result::Success(std::move(records));
}

}  // namespace velmo
