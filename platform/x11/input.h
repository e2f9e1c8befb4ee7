// The x11 InputSink: SendInput records as XTest events.
//
// Keys are pressed by keycode: the layout says which key a record names
// (X11KeyboardLayouts::KeyOf). A key no key of the keymap types (F13 on a
// keymap that gives that position to XF86Tools, a keypad digit with Num Lock
// off), and a Unicode record's character, are typed on a spare keycode (one
// the keymap leaves empty) bound to the keysym for the moment: a few spare
// keycodes are used in turn, so a binding stays in place until long after its
// key press was read, and a spare is never rebound while a key of ours holds
// it down. The release of a key goes to the keycode its press went to.
//
// Every key of a call is found before anything is sent: a call with a key
// that cannot be pressed sends nothing and answers 0. A call that fails
// midway (no spare free) answers how many records went; the caller releases
// what they pressed. Mouse records move
// (absolute coordinates are normalised to 0..65535 over the screen, as
// Windows does), press buttons 1 to 3 and turn the wheel (buttons 4 to 7,
// one press per 120 units).
//
// Ctrl+Alt is AltGr, as on Windows: a key pressed while this sink's records
// hold both Ctrl and Alt, and that has a third level in the layout, is
// pressed with the third-level shift instead (a German "@" is AltGr+Q).
//
// Records of one call reach the server in order, with the hooks' blocking
// grabs lifted meanwhile (platform/x11/hooks.h), so they go to the windows;
// the hooks see them flagged injected.
//
// Thread safety: may be called from any thread.
#ifndef BOX_PLATFORM_X11_INPUT_H_
#define BOX_PLATFORM_X11_INPUT_H_

#include <vector>

#include "platform/input.h"
#include "platform/x11/connection.h"
#include "platform/x11/hooks.h"
#include "platform/x11/keyboard_layouts.h"

namespace velmo::platform::x11 {

class X11InputSink : public InputSink {
 public:
  // REQUIRES: the arguments outlive this object.
  X11InputSink(X11Connection& connection, X11KeyboardLayouts& layouts,
               X11InputHooks& hooks);
  ~X11InputSink() override;
  X11InputSink(const X11InputSink&) = delete;
  X11InputSink& operator=(const X11InputSink&) = delete;

  uint32_t SendInput(std::span<const InputRecord> records) override;
  bool SetCursorPos(int32_t x, int32_t y) override;
  Point GetCursorPos() override;
  // The core keyboard's locked Lock modifier.
  bool IsCapsLockOn() override;

  bool available() const { return xtest_; }

 private:
  struct Spare {
    KeyCode keycode;
    KeySym bound = NoSymbol;
    uint64_t last_use = 0;
  };

  // Where a key record's key was found before sending: a keycode, or a keysym
  // for a spare; `third_level`: the key types something with AltGr.
  struct KeyPlan {
    uint32_t keycode = 0;
    uint32_t keysym = 0;
    bool third_level = false;
  };
  struct Pressed {
    uint16_t vk;
    unsigned keycode;
  };

  // REQUIRES: the connection's lock held (for the *Locked methods).
  bool SendKeyLocked(const InputRecord& record, const KeyPlan& plan);
  bool IsDownLocked(unsigned keycode) const;
  void NotePressLocked(uint16_t vk, unsigned keycode, bool down);
  bool SendMouseLocked(const InputRecord& record);
  void FakeKeyLocked(unsigned keycode, bool down);
  void FakeButtonLocked(unsigned button, bool down);
  KeyCode SpareForLocked(KeySym sym);

  X11Connection& connection_;
  X11KeyboardLayouts& layouts_;
  X11InputHooks& hooks_;
  bool xtest_ = false;
  std::vector<Spare> spares_;    // guarded by the connection's lock
  uint64_t use_counter_ = 0;     // guarded by the connection's lock
  char16_t high_surrogate_ = 0;  // guarded by the connection's lock
  // The keys our records hold down, oldest first.
  std::vector<Pressed> pressed_;  // guarded by the connection's lock
  // Ctrl+Alt as AltGr: the Ctrl and Alt keys our records hold down, and the
  // keys pressed with the third-level shift in their place.
  std::vector<unsigned> ctrl_alt_down_;  // guarded by the connection's lock
  std::vector<unsigned> altgr_keys_;     // guarded by the connection's lock
};

}  // namespace velmo::platform::x11

#endif  // BOX_PLATFORM_X11_INPUT_H_
