// Keystroke lists: explicit keyboard records written as text, for keys and
// flags that no key name covers.
//
// Grammar: tokens separated by single spaces, one record per token; a token
// is fields separated by commas, and each record starts all zero:
//   f<letters>  adds flags per letter: e extended, u key up, U Unicode,
//               s scan code; other letters are ignored
//   s<hex>      sets the scan code (or UTF-16 unit with U)
//   v<hex>      sets the virtual key
// Fields beginning with any other character are ignored. <hex> is 1 to 4
// hexadecimal digits, optionally after "0x": a value from 0 to FFFF.
// Example: "v10 v41 v41,fu v10,fu" presses Shift, A, releases A, Shift.
//
// A list is taken whole or not at all: a bad value, or a token with no f, s
// or v field (a misspelt key name, an empty token from a double space), fails
// the whole list with a message naming the token, so that a half list never
// leaves a key pressed and a typo never sends an empty key event.
//
// Thread safety: pure function.
#ifndef BOX_DRIVER_INPUT_KEYSTROKE_LIST_H_
#define BOX_DRIVER_INPUT_KEYSTROKE_LIST_H_

#include <string_view>

#include "core/common/finder_result.h"
#include "platform/input.h"

namespace velmo {

// The records of a keystroke list, in token order; or a failure whose
// message starts with "Invalid keystroke list: ".
FinderResult<platform::InputRecord> ParseKeystrokeList(std::string_view spec);

}  // namespace velmo

#endif  // BOX_DRIVER_INPUT_KEYSTROKE_LIST_H_
