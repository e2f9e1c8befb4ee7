#include "driver/input/keyboard.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/common/logging.h"
#include "core/common/utf.h"
#include "driver/input/key_names.h"
#include "driver/input/keystroke_list.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using platform::InputRecord;
using platform::kKeyEventExtendedKey;
using platform::kKeyEventKeyUp;
using platform::kKeyEventScanCode;
using platform::kKeyEventUnicode;

struct Modifier {
  int32_t bit;
  uint16_t vk;
  // The Windows key is an extended key: as a scan-code record without the
  // flag it would be read as a different (unassigned) key.
  bool extended;
};

constexpr Modifier kAlt = {kModifierAlt, platform::kVkMenu, false};
constexpr Modifier kCtrl = {kModifierCtrl, platform::kVkControl, false};
constexpr Modifier kShift = {kModifierShift, platform::kVkShift, false};
constexpr Modifier kWin = {kModifierWin, platform::kVkLWin, true};

constexpr Modifier kPressOrder[] = {kAlt, kCtrl, kShift, kWin};
constexpr Modifier kReleaseOrder[] = {kWin, kAlt, kCtrl, kShift};

}  // namespace

bool SendInputs(platform::InputSink& sink,
                std::span<const InputRecord> records) {
  BOX_LOG_DEBUG(log::kDriver) << "Sending input: " << records.size();
  const size_t sent = sink.SendInput(records);
  if (sent >= records.size()) return true;
  BOX_LOG_ERROR(log::kDriver) << "Only " << sent << " of " << records.size()
                              << " input records could be sent";
  // The keys this call pressed and has not released would stay down on the
  // desktop: they go up, the newest first.
  const auto same_key = [](const InputRecord& a, const InputRecord& b) {
    constexpr uint32_t kIdentity =
        kKeyEventExtendedKey | kKeyEventUnicode | kKeyEventScanCode;
    return a.vk == b.vk && a.scan == b.scan &&
           (a.flags & kIdentity) == (b.flags & kIdentity);
  };
  std::vector<InputRecord> held;
  for (size_t i = 0; i < sent; ++i) {
    const InputRecord& record = records[i];
    if (record.type != InputRecord::Type::kKeyboard) continue;
    if (!(record.flags & kKeyEventKeyUp)) {
      held.push_back(record);
      continue;
    }
    for (size_t j = held.size(); j-- > 0;) {
      if (same_key(held[j], record)) {
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(j));
        break;
      }
    }
  }
  if (!held.empty()) {
    std::vector<InputRecord> releases;
    for (size_t j = held.size(); j-- > 0;) {
      InputRecord release = held[j];
      release.flags |= kKeyEventKeyUp;
      releases.push_back(release);
    }
    sink.SendInput(releases);
  }
  return false;
}

std::vector<InputRecord> TextToRecords(const LayoutTable& table,
                                       std::u16string_view text) {
  std::vector<InputRecord> records;
  ModifierCombination held;
  const auto set_modifier = [&](bool wanted, bool& state, uint16_t vk,
                                uint16_t scan) {
    if (wanted == state) return;
    records.push_back(InputRecord::Key(vk, scan, wanted ? 0 : kKeyEventKeyUp));
    state = wanted;
  };
  const auto type = [&](const KeyStroke& stroke) {
    set_modifier(stroke.modifiers.shift, held.shift, platform::kVkShift,
                 table.shift_scan);
    set_modifier(stroke.modifiers.alt, held.alt, platform::kVkMenu,
                 table.lmenu_scan);
    set_modifier(stroke.modifiers.ctrl, held.ctrl, platform::kVkLControl,
                 table.lcontrol_scan);
    records.push_back(InputRecord::Key(stroke.vk, stroke.scan, 0));
    records.push_back(InputRecord::Key(stroke.vk, stroke.scan, kKeyEventKeyUp));
  };

  for (size_t i = 0; i < text.size() && text[i] != 0; ++i) {
    const char16_t unit = text[i];
    if (unit == u'\r' || unit == u'\n') {
      if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      type(table.enter);
    } else if (const std::vector<KeyStroke>* strokes = table.Find(unit)) {
      for (const KeyStroke& stroke : *strokes) type(stroke);
    } else {
      records.push_back(InputRecord::Key(0, unit, kKeyEventUnicode));
      records.push_back(
          InputRecord::Key(0, unit, kKeyEventUnicode | kKeyEventKeyUp));
    }
  }

  if (held.shift) {
    records.push_back(
        InputRecord::Key(platform::kVkShift, table.shift_scan, kKeyEventKeyUp));
  }
  if (held.alt) {
    records.push_back(
        InputRecord::Key(platform::kVkLMenu, table.lmenu_scan, kKeyEventKeyUp));
  }
  if (held.ctrl) {
    records.push_back(InputRecord::Key(platform::kVkLControl,
                                       table.lcontrol_scan, kKeyEventKeyUp));
  }
  return records;
}

const LayoutTable& Keyboard::GetWindowLayoutTable(
    platform::WindowHandle window) {
  return cache_.GetLayoutTable(layouts_.GetWindowLayout(window));
}

bool Keyboard::ToggleKey(platform::WindowHandle window, std::string_view name,
                         bool down) {
  const KeyName* key = FindKeyName(name);
  if (!key) return false;
  const platform::LayoutHandle layout = layouts_.GetWindowLayout(window);
  const uint16_t scan = static_cast<uint16_t>(
      layouts_.MapVirtualKey(key->vk, platform::MapType::kVkToVsc, layout));
  const InputRecord record =
      InputRecord::Key(key->vk, scan, down ? 0 : kKeyEventKeyUp);
  return SendInputs(sink_, {&record, 1});
}

FinderResult<InputRecord> Keyboard::PressKey(platform::WindowHandle window,
                                             std::string_view spec,
                                             int32_t modifiers) {
  const KeyName* key = FindKeyName(spec);
  if (!key) {
    FinderResult<InputRecord> list = ParseKeystrokeList(spec);
    if (!list.success) {
      BOX_LOG_ERROR(log::kDriver) << list.message;
      return list;
    }
    if (!SendInputs(sink_, list.values)) {
      return FinderResult<InputRecord>::Failure(
          "The keystroke list could not be sent whole: " + std::string(spec));
    }
    return list;
  }

  const platform::LayoutHandle layout = layouts_.GetWindowLayout(window);
  const auto scan_of = [&](uint16_t vk) {
    return static_cast<uint16_t>(
        layouts_.MapVirtualKey(vk, platform::MapType::kVkToVsc, layout));
  };
  const auto modifier_record = [&](const Modifier& m, uint32_t up) {
    return InputRecord::Key(
        m.vk, scan_of(m.vk),
        kKeyEventScanCode | up | (m.extended ? kKeyEventExtendedKey : 0));
  };

  std::vector<InputRecord> records;
  for (const Modifier& m : kPressOrder) {
    if (modifiers & m.bit) records.push_back(modifier_record(m, 0));
  }
  const uint32_t key_flags =
      kKeyEventScanCode | (key->extended ? kKeyEventExtendedKey : 0);
  const uint16_t key_scan = scan_of(key->vk);
  records.push_back(InputRecord::Key(key->vk, key_scan, key_flags));
  records.push_back(
      InputRecord::Key(key->vk, key_scan, key_flags | kKeyEventKeyUp));
  for (const Modifier& m : kReleaseOrder) {
    if (modifiers & m.bit) {
      records.push_back(modifier_record(m, kKeyEventKeyUp));
    }
  }
  if (!SendInputs(sink_, records)) {
    return FinderResult<InputRecord>::Failure("The key could not be pressed: " +
                                              std::string(spec));
  }
  return FinderResult<InputRecord>::Success(std::move(records));
}

bool Keyboard::SendText(platform::WindowHandle window, std::string_view text) {
  return SendTextUnits(window, Utf8ToUtf16(text));
}

bool Keyboard::SendTextUnits(platform::WindowHandle window,
                             std::u16string_view text) {
  const LayoutTable& table = GetWindowLayoutTable(window);
  std::vector<InputRecord> records = TextToRecords(table, text);
  // The strokes are the layout's with Caps Lock off; with the user's Caps
  // Lock on, letters would come out in the other case. It is turned off for
  // the text and on again after it, in the same call.
  if (!records.empty() && sink_.IsCapsLockOn()) {
    const InputRecord down =
        InputRecord::Key(platform::kVkCapital, table.capital_scan, 0);
    const InputRecord up = InputRecord::Key(platform::kVkCapital,
                                            table.capital_scan, kKeyEventKeyUp);
    records.insert(records.begin(), {down, up});
    records.insert(records.end(), {down, up});
  }
  return SendInputs(sink_, records);
}

std::string Keyboard::SendTextInSlices(platform::WindowHandle window,
                                       std::u16string_view text,
                                       const std::atomic<bool>& stop,
                                       size_t slice_units) {
  text = text.substr(0, text.find(u'\0'));
  size_t typed = 0;
  while (typed < text.size()) {
    if (stop.load()) {
      return "Typing was stopped after " + std::to_string(typed) + " of " +
             std::to_string(text.size()) + " UTF-16 units";
    }
    size_t end = std::min(text.size(), typed + slice_units);
    if (end < text.size()) {
      const char16_t last = text[end - 1];
      const bool high_surrogate = last >= 0xD800 && last <= 0xDBFF;
      const bool line_end = last == u'\r' && text[end] == u'\n';
      if (high_surrogate || line_end) --end;
    }
    if (!SendTextUnits(window, text.substr(typed, end - typed))) {
      return "The desktop refused part of the text, after " +
             std::to_string(typed) + " of " + std::to_string(text.size()) +
             " UTF-16 units";
    }
    typed = end;
  }
  return "";
}

void Keyboard::ReleaseModifiers(const LayoutTable& table, bool shift, bool alt,
                                bool ctrl, bool win) {
  std::vector<InputRecord> records;
  const auto release = [&](uint16_t vk, uint16_t scan) {
    records.push_back(InputRecord::Key(vk, scan, kKeyEventKeyUp));
  };
  if (shift) release(platform::kVkShift, table.shift_scan);
  if (alt) {
    release(platform::kVkLMenu, table.lmenu_scan);
    release(platform::kVkRMenu, table.rmenu_scan);
  }
  if (ctrl) {
    release(platform::kVkLControl, table.lcontrol_scan);
    release(platform::kVkRControl, table.rcontrol_scan);
  }
  if (win) {
    release(platform::kVkLWin, table.lwin_scan);
    release(platform::kVkRWin, table.rwin_scan);
  }
  SendInputs(sink_, records);
}

}  // namespace velmo
