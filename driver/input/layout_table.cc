/*
 * Builds, per keyboard layout, a table from each typable UTF-16 unit to the key strokes that
 * produce it, by asking the layout what each scan code gives under each modifier combination. A
 * first pass records single strokes and collects dead keys. A second pass pairs each dead key with
 * every key to find composed characters. ToUnicode can leave an accent pending in the layout, so
 * ClearDeadKeyState runs between probes. LayoutCache builds each table once on demand and hands
 * out references to it.
 */
#include "driver/input/layout_table.h"

#include <string>

#include "core/common/logging.h"
#include "platform/virtual_keys.h"

namespace velmo {
namespace {

using platform::KeyboardLayouts;
using platform::LayoutHandle;
using platform::MapType;

// Scan codes 0 through 254 inclusive are probed.
constexpr uint32_t kLastScanCode = 254;

uint16_t ScanOf(KeyboardLayouts& layouts, uint32_t vk, LayoutHandle layout) {
  return static_cast<uint16_t>(
      layouts.MapVirtualKey(vk, MapType::kVkToVsc, layout));
}

bool IsCtrlOnly(const ModifierCombination& modifiers) {
  return modifiers.ctrl && !modifiers.alt;
}

bool IsControlCharacter(char16_t unit) { return unit < 0x20 || unit == 0x7F; }

// The single unit a translation produced, or no unit (0) when it produced
// none, several, or one the table must not take from this combination.
char16_t TypableUnit(int result, const std::u16string& out,
                     const ModifierCombination& modifiers) {
  // Only a result of exactly one unit counts; 0 means nothing was typed, and more than 1 means
  // several units.
  if (result != 1 || out.size() != 1) return 0;
  const char16_t unit = out[0];
  // With Ctrl but not Alt, a key can yield a control code below 0x20 or 0x7F, which is not taken
  // from such a combination. Ctrl with Alt is kept.
  if (IsCtrlOnly(modifiers) && IsControlCharacter(unit)) return 0;
  return unit;
}

}  // namespace

platform::KeyState KeyStateFor(const ModifierCombination& modifiers) {
  platform::KeyState state{};
  // 0x80 marks a held modifier, while Caps Lock gets 0x01, a toggled state rather than a held key.
  if (modifiers.shift) state[platform::kVkShift] = 0x80;
  if (modifiers.ctrl) state[platform::kVkControl] = 0x80;
  if (modifiers.alt) state[platform::kVkMenu] = 0x80;
  if (modifiers.caps_lock) state[platform::kVkCapital] = 0x01;
  return state;
}

const std::vector<KeyStroke>* LayoutTable::Find(char16_t unit) const {
  const auto it = strokes.find(unit);
  return it == strokes.end() ? nullptr : &it->second;
}

bool ClearDeadKeyState(KeyboardLayouts& layouts, LayoutHandle layout) {
  const uint32_t space_scan = ScanOf(layouts, platform::kVkSpace, layout);
  const platform::KeyState released{};
  std::u16string out;
  // Typing space after a pending accent ends the composition. Once ToUnicode returns a single
  // unit, no accent is pending. The function gives up with false after kMaxDeadKeyClearAttempts
  // tries.
  for (int i = 0; i < kMaxDeadKeyClearAttempts; ++i) {
    if (layouts.ToUnicode(platform::kVkSpace, space_scan, released, &out,
                          layout) == 1) {
      return true;
    }
  }
  BOX_LOG_WARNING(log::kDriver)
      << "Could not clear the dead key of keyboard layout " << std::hex
      << layout;
  return false;
}

LayoutTable BuildLayoutTable(KeyboardLayouts& layouts, LayoutHandle layout) {
  LayoutTable table;
  table.layout = layout;
  std::u16string out;

  std::vector<KeyStroke> dead_keys;
  for (uint32_t scan = 0; scan <= kLastScanCode; ++scan) {
    const uint32_t vk =
        layouts.MapVirtualKey(scan, MapType::kVscToVkEx, layout);
    if (vk == 0) continue;
    for (const ModifierCombination& modifiers : kModifierCombinations) {
      const int result =
          layouts.ToUnicode(vk, scan, KeyStateFor(modifiers), &out, layout);
      const KeyStroke stroke{static_cast<uint16_t>(vk),
                             static_cast<uint16_t>(scan), modifiers};
      // -1 marks a dead key: its accent is now pending, so it is cleared before the next probe can
      // compose with it.
      if (result == -1) {
        dead_keys.push_back(stroke);
        ClearDeadKeyState(layouts, layout);
      } else if (const char16_t unit = TypableUnit(result, out, modifiers)) {
        // try_emplace keeps the first stroke found for a unit, so lower scan codes and earlier
        // modifier combinations win. Single strokes, added before any dead-key pair, are never
        // replaced by a pair.
        table.strokes.try_emplace(unit, std::vector<KeyStroke>{stroke});
      }
    }
  }

  for (const KeyStroke& dead : dead_keys) {
    const platform::KeyState dead_state = KeyStateFor(dead.modifiers);
    for (uint32_t scan = 0; scan <= kLastScanCode; ++scan) {
      const uint32_t vk =
          layouts.MapVirtualKey(scan, MapType::kVscToVk, layout);
      if (vk == 0) continue;
      for (const ModifierCombination& modifiers : kModifierCombinations) {
        // Each probe starts clean and presses the dead key again, because the previous probe
        // consumed or changed the pending accent.
        ClearDeadKeyState(layouts, layout);
        // A key that did not leave an accent pending composes nothing.
        if (layouts.ToUnicode(dead.vk, dead.scan, dead_state, &out, layout) !=
            -1) {
          continue;
        }
        const int result =
            layouts.ToUnicode(vk, scan, KeyStateFor(modifiers), &out, layout);
        if (const char16_t unit = TypableUnit(result, out, modifiers)) {
          const KeyStroke base{static_cast<uint16_t>(vk),
                               static_cast<uint16_t>(scan), modifiers};
          table.strokes.try_emplace(unit, std::vector<KeyStroke>{dead, base});
        }
      }
    }
  }

  // Enter carries no modifiers. The modifier scan codes come from the same layout as the strokes.
  table.enter = {
      platform::kVkReturn, ScanOf(layouts, platform::kVkReturn, layout), {}};
  table.shift_scan = ScanOf(layouts, platform::kVkShift, layout);
  table.capital_scan = ScanOf(layouts, platform::kVkCapital, layout);
  table.lcontrol_scan = ScanOf(layouts, platform::kVkLControl, layout);
  table.rcontrol_scan = ScanOf(layouts, platform::kVkRControl, layout);
  table.lmenu_scan = ScanOf(layouts, platform::kVkLMenu, layout);
  table.rmenu_scan = ScanOf(layouts, platform::kVkRMenu, layout);
  table.lwin_scan = ScanOf(layouts, platform::kVkLWin, layout);
  table.rwin_scan = ScanOf(layouts, platform::kVkRWin, layout);

  // The last probe of the second pass may leave an accent pending, so the layout is cleared before
  // the table is returned.
  ClearDeadKeyState(layouts, layout);
  return table;
}

void LayoutCache::BuildLayoutTables() {
  // Builds a table for each layout the list returns, so later lookups are cache hits.
  for (const LayoutHandle layout : layouts_.GetLayoutList()) {
    GetLayoutTable(layout);
  }
}

const LayoutTable& LayoutCache::GetLayoutTable(LayoutHandle layout) {
  {
    // mu_ guards only the map, so a hit returns without waiting for any build in progress.
    std::lock_guard<std::mutex> lock(mu_);
    if (const LayoutTable* table = FindLocked(layout)) return *table;
  }
  // build_mu_ lets one thread build at a time, so two callers asking for the same layout do not
  // both probe it. mu_ is not held during the build, so lookups of built tables are not blocked.
  std::lock_guard<std::mutex> build_lock(build_mu_);
  {
    // Another thread may have built it while this one waited.
    std::lock_guard<std::mutex> lock(mu_);
    if (const LayoutTable* table = FindLocked(layout)) return *table;
  }
  auto table =
      std::make_unique<const LayoutTable>(BuildLayoutTable(layouts_, layout));
  BOX_LOG_DEBUG(log::kDriver)
      << "Built keyboard layout table " << std::hex << layout << std::dec
      << " with " << table->strokes.size() << " characters";
  std::lock_guard<std::mutex> lock(mu_);
  // The table lives on the heap behind the unique_ptr and does not move when tables_ changes, so
  // the returned reference stays valid while its entry is kept.
  const LayoutTable& result = *table;
  tables_.emplace(layout, std::move(table));
  return result;
}

size_t LayoutCache::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tables_.size();
}

// The caller must hold mu_.
const LayoutTable* LayoutCache::FindLocked(LayoutHandle layout) const {
  const auto it = tables_.find(layout);
  return it == tables_.end() ? nullptr : it->second.get();
}

}  // namespace velmo
