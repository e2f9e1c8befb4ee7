// Small string helpers shared by every library.
#ifndef BOX_CORE_COMMON_STRING_UTIL_H_
#define BOX_CORE_COMMON_STRING_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

namespace velmo::string_util {

// Splits `text` at every character that occurs in `separators`. Empty pieces
// between adjacent separators are kept; an empty text gives one empty piece.
std::vector<std::string> Split(std::string_view text,
                               std::string_view separators);

// Removes blanks (space, tab, line feed, vertical tab, form feed, carriage
// return) from both ends, in place.
void Trim(std::string& text);

// Replaces every occurrence of `from` (non-empty) by `to`, left to right,
// without rescanning replaced text. An empty `from` changes nothing.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);

// Escapes a component name for use in a node id, the way a CSS identifier is
// escaped: ASCII letters, digits, '_' , '-' and every byte >= 0x80 stand for
// themselves; a control character, and a digit at the start, become "\<hex> ";
// every other ASCII character gets a backslash before it. An empty name stays
// empty.
std::string EscapeTagName(std::string_view name);

std::string ToLowerAscii(std::string_view text);

}  // namespace velmo::string_util

#endif  // BOX_CORE_COMMON_STRING_UTIL_H_
