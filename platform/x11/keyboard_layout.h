// The x11 KeyboardLayouts: the server's XKB keymap, read through
// libxkbcommon's X11 extension, in the terms of Windows layouts.
//
// Keys are named as Windows names them: a scan code is the PC set-1 code of
// the key's position (0xE0 in the high byte for extended keys), which the
// evdev keycodes of the X server follow (keycode = evdev code + 8). A key's
// virtual key is that of its US position, except that a letter key takes the
// virtual key of the letter it types (German Z sits where US has Y).
//
// Each group of the keymap is one layout; its handle is the Windows layout
// id of its language where known (English (US) 0x04090409, German
// 0x04070407, ...), else a value derived from the layout's name. When the
// server's keymap changes (setxkbmap), the new layouts get their handles and
// the old ones keep answering from the keymap they had.
//
// Ctrl+Alt reads as AltGr (the third level), as on Windows. Dead keys are
// dead keysyms; the accent pending after one is kept per layout and composed
// through the X compose table with the next key.
//
// Thread safety: every method may be called from any thread.
#ifndef BOX_PLATFORM_X11_KEYBOARD_LAYOUT_H_
#define BOX_PLATFORM_X11_KEYBOARD_LAYOUT_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/keyboard_layout.h"
#include "platform/x11/connection.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_compose_table;
struct xcb_connection_t;

namespace velmo::platform::x11 {

// The X keycode of a scan code (extended keys with 0xE0 in the high byte);
// 0 for none.
uint32_t ScanToKeycode(uint32_t scan);
// The scan code of an X keycode (0xE0 in the high byte when extended); 0 for
// none.
uint32_t KeycodeToScan(uint32_t keycode);

class X11KeyboardLayouts : public KeyboardLayouts {
 public:
  // REQUIRES: `connection` outlives this object.
  explicit X11KeyboardLayouts(X11Connection& connection);
  ~X11KeyboardLayouts() override;
  X11KeyboardLayouts(const X11KeyboardLayouts&) = delete;
  X11KeyboardLayouts& operator=(const X11KeyboardLayouts&) = delete;

  std::vector<LayoutHandle> GetLayoutList() override;
  LayoutHandle GetWindowLayout(WindowHandle window) override;
  uint32_t MapVirtualKey(uint32_t code, MapType type,
                         LayoutHandle layout) override;
  int ToUnicode(uint32_t vk, uint32_t scan, const KeyState& state,
                std::u16string* out, LayoutHandle layout) override;

  // The layout the keyboard types with now.
  LayoutHandle CurrentLayout();
  // The keycode that presses virtual key `vk` in the current layout (extended
  // keys such as the arrows by their own position), 0 for none.
  uint32_t VirtualKeyToKeycode(uint32_t vk);
  // Whether the key types something at the third level (AltGr) in the
  // current layout.
  bool HasThirdLevel(uint32_t keycode);
  // The virtual key of an X keycode in the current layout, 0 for none.
  uint32_t KeycodeToVirtualKey(uint32_t keycode);

  // The handle a layout of this name gets.
  static LayoutHandle HandleForName(const std::string& name);

 private:
  struct Layout {
    std::shared_ptr<xkb_keymap> keymap;
    uint32_t group = 0;
    std::string name;
    uint32_t pending_dead = 0;  // a dead keysym, 0 for none
  };

  // Re-reads the server's keymap when its names changed.
  // REQUIRES: mu_ held.
  void RefreshLocked();
  Layout* FindLocked(LayoutHandle layout);
  uint32_t ScanToVkLocked(const Layout& layout, uint32_t scan);
  uint32_t VkToScanLocked(const Layout& layout, uint32_t vk, bool extended);
  uint32_t KeysymLocked(const Layout& layout, uint32_t keycode, uint32_t mods);

  X11Connection& connection_;
  std::mutex mu_;
  xcb_connection_t* xcb_ = nullptr;
  int32_t device_ = -1;
  xkb_context* context_ = nullptr;
  xkb_compose_table* compose_ = nullptr;
  std::string names_;                       // _XKB_RULES_NAMES last read
  std::vector<LayoutHandle> current_;       // the keymap's groups in order
  std::map<LayoutHandle, Layout> layouts_;  // every layout seen
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_KEYBOARD_LAYOUT_H_
