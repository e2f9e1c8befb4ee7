/*
 * Turns a keystroke list string into input records, one per space-separated token, and fails the
 * whole list at the first bad token. ParseKeystrokeList splits the string into tokens and each
 * token into comma fields, then acts on each field's first letter. Flag letters go through
 * FlagsOf, and scan and virtual key values go through ParseHex16. Failure messages are built with
 * Describe and AppendQuoted.
 */
#include "driver/input/keystroke_list.h"

#include <charconv>
#include <optional>
#include <string>

#include "core/common/string_util.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using Result = FinderResult<platform::InputRecord>;

// The prefix is dropped only when something follows it. So "0x" alone keeps its "x": from_chars
// stops there and the ptr != end check rejects it.
std::optional<uint16_t> ParseHex16(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
  // text.empty() rejects a bare "v" or "s". The value > 0xFFFF check rejects "10000", which
  // from_chars reads without error into the 32-bit value.
  if (text.empty() || ec != std::errc() || ptr != end || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// Letters are ORed together, so order and repeats do not matter: "fes" and "fse" both give
// extended plus scan code.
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

// Messages are built by appending: GCC 12 warns falsely (-Wrestrict) about
// literal + std::string chains at -O3.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  out += text;
  out += '"';
}

// index is zero-based and the message counts from 1. For example, index 1 with "vZZ,fu" gives
// token 2 "vZZ,fu".
std::string Describe(size_t index, std::string_view token) {
  std::string out = "Invalid keystroke list: token ";
  out += std::to_string(index + 1);
  out += ' ';
  AppendQuoted(out, token);
  return out;
}

}  // namespace

Result ParseKeystrokeList(std::string_view spec) {
  std::vector<platform::InputRecord> records;
  const std::vector<std::string> tokens = string_util::Split(spec, " ");
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    // Each token starts from an all-zero record. Fields only add flags or overwrite values, so in
    // "v41,v42" the later v field wins.
    platform::InputRecord record = platform::InputRecord::Key(0, 0, 0);
    bool has_field = false;
    for (const std::string& field : string_util::Split(token, ",")) {
      if (field.empty()) continue;
      // field is non-empty here, so substr(1) is in range; rest is the field without its letter.
      const std::string_view rest = std::string_view(field).substr(1);
      switch (field[0]) {
        case 'f':
          record.flags |= FlagsOf(rest);
          break;
        case 's':
        case 'v': {
          const std::optional<uint16_t> value = ParseHex16(rest);
          if (!value) {
            std::string message = Describe(i, token);
            message += ": field ";
            AppendQuoted(message, field);
            message += " is not a hexadecimal value from 0 to FFFF";
            return Result::Failure(std::move(message));
          }
          (field[0] == 's' ? record.scan : record.vk) = *value;
          break;
        }
        default:
          // This is continue, not break, so an unknown field does not set has_field. A token made
          // only of such fields, like "VK_RETURN", is rejected below.
          continue;
      }
      has_field = true;
    }
    if (!has_field) {
      std::string message = Describe(i, token);
      message += " has no f, s or v field";
      return Result::Failure(std::move(message));
    }
    records.push_back(record);
  }
  // Reached only when every token parsed; each failure returns earlier without any of the records.
  return Result::Success(std::move(records));
}

}  // namespace velmo
